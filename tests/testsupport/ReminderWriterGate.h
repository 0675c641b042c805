#pragma once

#include "features/reminders/ReminderFile.h"
#include "testsupport/ThreadGate.h"

namespace kestrik::test {

// The reminders' writer held at a gate from now on, before each list it writes, until
// letGo(). A short list is written on the thread that hands it over, which the gate would
// hold too: a test holds the writer only while the lists it writes are long enough to be
// written on the writer's thread.
class ReminderWriterGate
{
public:
    ReminderWriterGate()
    {
        ReminderFile::setBeforeWriteForTesting([this] { m_gate.pass(); });
    }
    ~ReminderWriterGate()
    {
        letGo();
        ReminderFile::setBeforeWriteForTesting({});
    }
    ReminderWriterGate(const ReminderWriterGate &) = delete;
    ReminderWriterGate &operator=(const ReminderWriterGate &) = delete;

    // Whether a list has come to the gate, held or let through.
    [[nodiscard]] bool writing() { return m_gate.isWaiting(); }
    void letGo() { m_gate.open(); }

private:
    ThreadGate m_gate;
};

} // namespace kestrik::test
