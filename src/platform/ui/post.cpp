/*
 * Hands each posted message to one process-wide sink, on the posting thread. The mutex covers only
 * copying or replacing the pointer.
 */
#include "platform/ui/post.h"

#include <memory>
#include <mutex>

namespace qrv::ui {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<const MessageSink> g_sink;
} // namespace

void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<const MessageSink> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    // Called unlocked, so a sink may itself post; the copied pointer keeps it alive if it is
    // replaced meanwhile.
    if (sink && *sink)
        (*sink)(message, wParam, lParam);
}

void setMessageSink(MessageSink sink)
{
    auto next = sink ? std::make_shared<const MessageSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(next);
}

} // namespace qrv::ui
