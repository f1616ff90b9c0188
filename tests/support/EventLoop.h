#pragma once

// Running what is posted to a thread's event loop, for tests of code that defers its work to the
// loop (queued calls, deferred saves, resumed coroutine tasks).

namespace bramblet::test {

// Runs what is posted to the event loop of this thread, and what that posts in turn (a chain of
// queued calls of any length), until a turn of the loop delivers nothing else. It waits for no
// timer and no other process: a test that needs those waits for their outcome with waitUntil().
// A loop still busy at the time-out fails the test, since something posts without end.
bool runPostedEvents(int timeoutMs = 5000);

} // namespace bramblet::test
