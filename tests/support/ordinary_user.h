// Tests run as root, who reads every folder whatever its mode. A test of what an unreadable folder does
// lets the reading thread take the file-system identity of an ordinary user while this object lives
// (per thread: worker threads keep theirs).
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace qrv::test {

class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(kNobody);
    }
    ~AsOrdinaryUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    static constexpr unsigned kNobody = 65534;
};

} // namespace qrv::test
