// What a failed case leaves beside its output, for whoever reads the failure later: the screen
// and the state of the program as they were when the case first failed.
#pragma once

#include <functional>
#include <string>
#include <vector>

// From now on, a case of this test program records itself at its first failure: a screenshot
// of the test's desktop and the state of the program it drives (RunningProgram::Current()),
// saved as <Suite>.<Test>.bmp and .txt in the build tree's tests\failures (in the working
// folder's failures\ for a program outside its tree), whose paths it prints. Later calls change
// nothing.
void RecordFailedCases();

// More lines for the state file, asked for at the failure, after the panel's state: a tier
// that knows more of what happened, such as the reports its devices got, sets them in its
// fixture's SetUp. They are forgotten when the case ends.
void SetMoreFailureState(std::function<std::vector<std::string>()> lines);
