// Starting helper programs (the registry editor, installers) without a window.
#pragma once

#include <string>

// The shell verb for a program that needs administrator rights: "runas" from Vista on, the
// default verb (empty) before.
std::wstring ElevationVerb();

// Starts the program through the shell with the verb and parameters, hidden, and waits until the
// process has ended. Returns at once when the program could not be started.
void RunHiddenAndWait(const std::wstring& program, const std::wstring& parameters,
                      const std::wstring& verb);
