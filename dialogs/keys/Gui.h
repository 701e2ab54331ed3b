#pragma once

// The library's hold on the host's GUI. Every window operation asks haveGui() first: the host's QApplication when it
// has one and the call comes on its thread; otherwise a QApplication of the library's own, made only when a
// platform can open, and deleted when the last interface object is released. The library never aborts its host.

#include <QString>

#include <cstdint>
#include <string>

class QWidget;

namespace tarvel {

// True when windows may be made on the calling thread now.
bool haveGui();

// One more or one fewer live interface object; the last release ends the library's own application.
void retainLibrary();
void releaseLibrary();

// True while the library holds an application of its own.
bool ownsApplication();

// The top-level widget of the application whose native window is owner; nullptr for 0 or an unknown value.
QWidget* ownerWidget(uintptr_t owner);

// Repaints the owner at once (the host then blocks); nothing for an unknown owner.
void repaintOwner(uintptr_t owner);

// Code page 1251 text of the boundary to and from the forms' text; NULL reads as empty.
QString fromNarrow(const char* text);
std::string toNarrow(const QString& text);

} // namespace tarvel
