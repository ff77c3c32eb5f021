// "parameters.xml": loading it into the registered parameters, writing it whole, and the single saves
// (Parameter<T>::save, declared with the parameter classes).
//
// Every read-modify-write of the file holds g_parametersMutex from the load to the save, so saves from
// different threads never lose each other's changes. Controls are updated after the lock is released.
#pragma once

#include <pugixml.hpp>

namespace qrv {

// Loads the file into every registered parameter, appends missing keys with their defaults and
// saves it back. True when the file was missing or unusable and a new one with the default values
// was written instead (an existing unusable file is kept as parameters0.xml first).
bool gf_readParameters();
// Writes a new file from every registry with each parameter's default (true) or current value.
void gf_saveParameters(bool useDefaults);
// Rewrites the file with a `root` element and the current values.
void gf_addRootLevelToParameters();

// Loads "parameters.xml" with the default parse options and encoding detection (the caller holds
// g_parametersMutex); false when missing, unreadable or malformed, with pugixml's description.
pugi::xml_parse_result gf_loadParametersDocument(pugi::xml_document& document);

} // namespace qrv
