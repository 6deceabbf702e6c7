// Runs a call on the GUI thread and waits for it: the installation runs on a worker
// thread, while widgets and dialogs may only be touched on the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

template <typename Call>
void RunOnGuiThread(Call&& call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<Call>(call), Qt::BlockingQueuedConnection);
}
