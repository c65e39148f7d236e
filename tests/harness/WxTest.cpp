#include "WxTest.h"

#include <glib.h>

namespace harness {

void waitForToolkit(milliseconds limit)
{
    // A source of our own wakes the loop at the limit if nothing else does.
    GSource* limitReached = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        limitReached, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
    g_source_attach(limitReached, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(limitReached);
    g_source_unref(limitReached);
}

} // namespace harness
