#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace Vorlet::Views {

// The application's open panels. Bundles and packages are folders with an ending (".post",
// ".vorlet", ".site"), so a panel that asks for them lists folders and accepts a chosen folder
// as the item. Tests answer panels through setResponder() instead of a window.
struct OpenPanelRequest
{
    QString message;            // the panel's title
    QString prompt;             // the accept button
    bool multiple = false;
    bool folders = false;       // plain folders, to choose or to create
    QStringList packageEndings; // the packages it offers (".post"); empty: any folder or file
    QStringList nameFilters;    // for files: "Pictures (*.png *.jpg)"; empty: every file
    QString note;               // a line the panel shows above its buttons; empty: none
};

namespace OpenPanel {

using Responder = std::function<QStringList(const OpenPanelRequest &request)>;

// The chosen paths, absolute; empty when the panel was cancelled.
QStringList run(QWidget *parent, const OpenPanelRequest &request);
// Answers every panel with `responder` instead; an empty function shows windows again.
void setResponder(Responder responder);

} // namespace OpenPanel

} // namespace Vorlet::Views
