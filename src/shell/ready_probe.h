#pragma once
// For the start-up benchmark: once a window is on screen, its page has loaded and the page has
// rendered a frame, prints "ready <CLOCK_MONOTONIC nanoseconds>" on standard output after the
// window's next frame.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace lumaret::shell {

// The environment variable that turns the report on.
inline constexpr const char* kReportReadyVariable = "LUMARET_REPORT_READY";

void report_ready_when_drawn(GtkWidget* window, WebKitWebView* view);

}  // namespace lumaret::shell
