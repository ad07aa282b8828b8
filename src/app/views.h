#pragma once

namespace tarvalis {

struct Program;

// HelpButton: opens the About panel, or closes it when it is open.
void ToggleAboutPanel(Program& program);
// OptionsButton: opens the Options panel, or closes it when it is open.
void ToggleOptionsPanel(Program& program);
// Shows the change history in its own modal window until that is closed, then stores Version.
void ShowChangeHistory(Program& program);

}  // namespace tarvalis
