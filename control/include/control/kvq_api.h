// Marks the entry points of the control library: the only symbols libKVQ.so
// exports (everything else is built with hidden visibility).
#pragma once

#if defined(KVQ_BUILDING)
#define KVQ_API __attribute__((visibility("default")))
#else
#define KVQ_API
#endif
