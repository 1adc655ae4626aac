#pragma once

// The left panel's notice while a lighting app drives the keyboard's lights over the SDK
// server (ids 85-87), with the button that takes them back. Hidden until an app streams.

namespace kivo {

class MDialog;
struct Rect;

// UI thread, while the frame is built.
void BuildAppControlNotice(MDialog& dialog);
void LayoutAppControlNotice(MDialog& dialog, const Rect& client);
// Any thread (the SDK server's thread tells it). Texts follow the current language.
void ShowAppControlNotice(MDialog& dialog, bool shown);
// Any thread.
bool AppControlNoticeShown(MDialog& dialog);

} // namespace kivo
