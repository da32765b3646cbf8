#pragma once

#include <QCoroTask>
#include <QObject>

namespace Vorlet::Store {

// A group of child tasks on the GUI thread, as a job uses one: add() starts a child at once,
// next() waits until one child has finished that no earlier next() accounted for (at once
// when one has, or when none is left running), waitForAll() until every child has.
class TaskGroup final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskGroup)
public:
    explicit TaskGroup(QObject *parent = nullptr) : QObject(parent) {}

    void add(QCoro::Task<> child);
    QCoro::Task<> next();
    QCoro::Task<> waitForAll();
    int running() const { return m_running; }

Q_SIGNALS:
    void childFinished();

private:
    QCoro::Task<> run(QCoro::Task<> child);

    int m_running = 0;
    int m_unclaimed = 0; // finished children no next() has taken yet
};

} // namespace Vorlet::Store
