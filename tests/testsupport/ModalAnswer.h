#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kestrik::test {

// Answers the next modal window of type T once it is shown: the test plays the person in
// front of the real dialog.
template<class T>
void answerNextModal(std::function<void(T *)> answer)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (window && window->isVisible()) {
            poll->stop();
            poll->deleteLater();
            answer(window);
        }
    });
    poll->start(10);
}

} // namespace kestrik::test
