#pragma once

// The home view's notice about keyboards that are present but cannot be opened (ids 82-84).
// Hidden until there is something to tell.

#include <string>

namespace kivo {

class MDialog;
struct Rect;

// UI thread, while the frame is built (inside the home layout when there is one).
void BuildAccessNotice(MDialog& dialog);
void LayoutAccessNotice(MDialog& dialog, const Rect& client);
// Any thread. An empty `text` hides the notice; `canFix` shows the button that runs the fix.
void ShowAccessNotice(MDialog& dialog, const std::string& text, bool canFix);
// The notice's text while it is shown, else "". Any thread.
std::string AccessNoticeShown(MDialog& dialog);

} // namespace kivo
