#pragma once
// The message-pumping wait: time passes while the calling thread keeps handling its events.

/// Keeps handling events of the calling (UI) thread until AMs milliseconds have passed.
/// AMs <= 0 returns at once without handling anything.
void WaitWithMessages(int AMs);
