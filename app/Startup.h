// SPDX-License-Identifier: MIT
#pragma once

// The program's windows as its entry makes them: the application's set-up,
// the main window from its description, then the About window, hidden.
// Throws Exception when a description does not load.
void CreateForms();
