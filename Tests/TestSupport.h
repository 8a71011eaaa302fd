#pragma once
// Shared test helpers. Every test process starts with HOME and the XDG folders in a fresh
// temporary folder (TestMain.cpp), so nothing a test writes reaches the user's files.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace TestSupport {
// The temporary HOME of this test process.
QString home();
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Spins the Qt event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// For a program the test starts: this environment with HOME and every XDG folder under `base`
// (its runtime folder made, 0700) and the offscreen platform.
QProcessEnvironment privateEnvironment(const QString& base);
} // namespace TestSupport
