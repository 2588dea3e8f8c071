#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the operator for a file to open. Tests replace the chooser to give the answer instead.
namespace FileChooser {

// The path the operator chose, empty when the choice was cancelled. filter is a file dialog's
// filter ("Списки (*.xlsx *.ods *.csv)").
using Chooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

QString openFile(QWidget* parent, const QString& caption, const QString& filter);

// Installs another chooser; returns the previous one.
Chooser replace(Chooser chooser);

} // namespace FileChooser
