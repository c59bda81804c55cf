// The start both hosts share: the application object (a widget application, or a plain one in batch mode, which
// needs no display) made before the arguments are read.
//
// Main thread only; the caller owns the returned application.
#pragma once

#include <QCoreApplication>
#include <memory>

namespace plugin_host {

// Whether the arguments hold "--batch".
bool BatchMode(int argc, char** argv);

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, const char* name);

}  // namespace plugin_host
