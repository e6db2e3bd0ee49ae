#pragma once

#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"

#include <functional>
#include <string>

// Hands every archivable class of the core, with its factory, to `add`. Called once, when the
// archive registry is first used. Defined beside the model classes it names
// (Internals/Model/ZVTArchivableClasses.cpp), so the utilities include no model header.
// Called once, on whichever thread first uses the registry, under the registry's lock.
void zvtRegisterCoreArchivableClasses(
    const std::function<void(const std::string&, ZVTUtility::ObjectFactory)>& add);
