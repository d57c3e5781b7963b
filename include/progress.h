// The progress display of long copies: a bar of "#" marks, or a spinner when
// the amount is not known.
#pragma once

namespace vexmoor {

// Starts a bar that max fills (0: no known maximum).
void init_progression_bar(int max);
// Marks up to now; a negative now turns the spinner.
void show_progress(int now);

} // namespace vexmoor
