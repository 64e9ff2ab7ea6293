#pragma once

namespace server {

// What the layer above (the forms) hears from a session's thread.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    // The reply under construction is about to be sent: add what is still pending.
    virtual void beforeReply() = 0;
    // The handling of an event at nesting `depth` (1 for the outermost) has ended.
    virtual void frameEnded(int depth) = 0;
};

}  // namespace server
