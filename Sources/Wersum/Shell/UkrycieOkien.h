#pragma once
// Keeps the app's windows out of screen sharing and recordings while "ukryjWUdostepnianiu" is
// on, except the prompter window on the external screen (the beam-splitter prompter), which
// must stay capturable. Windows made later follow as soon as they update, are exposed or
// become active; no window registers anywhere.
#include "System/WindowSharing.h"

#include <QString>

class QAbstractButton;
class QWindow;

namespace UkrycieOkien {
inline const QString kExternalIdentifier = QStringLiteral("tekstor.external");
// The switch's tooltip where the window system cannot hide windows.
inline const QString kNiedostepne
    = QStringLiteral("Ukrywanie okien przed udostępnianiem ekranu nie jest dostępne w tym systemie.");

// The rule: with hiding on, every window but the external prompter window is left out.
WindowSharing::Type cel(const QString& windowIdentifier, bool ukryj);

// The identifier of a window: the object name of its top-level widget, else its own.
QString identyfikator(QWindow* window);

// Applies the rule to one window (reads the setting afresh; writes only on a change).
void ustaw(QWindow* window);
// Applies the rule to every window of the app.
void zastosuj();
// Installs the observers (once per process, and only where the control exists) and applies the
// rule to every window.
void uruchom();

// Disables the settings switch, with a tooltip saying why, where hiding is not possible.
void przygotujPrzelacznik(QAbstractButton* przelacznik);

// Tests put a working fake here; nullptr restores the system's backend.
void setBackend(WindowSharing* backend);
} // namespace UkrycieOkien
