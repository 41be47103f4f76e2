#pragma once
// The settings dialog's unit; for now the compact toolbar.

// Removes the captions of the toolbar buttons, narrows them and their bands and shows the
// undo button. Running it again gives the same result.
void CompactToolbar();
