#pragma once
// One web view of the shell with its page bridge: the injected scripts, the message handler
// that takes the page's calls, and the delivery of events.
#include <string>
#include <string_view>

#include "base/json.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace lumaret::shell {

class Shell;

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for addresses on the app origin.
bool is_app_url(std::string_view uri);

class WebPage {
 public:
  // Creates the view for the window `label`; nothing is loaded yet. With `process_of`, the page
  // runs in that view's web process instead of starting one of its own.
  WebPage(Shell& shell, std::string label, bool focusable, WebKitWebView* process_of = nullptr);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const;
  const std::string& label() const { return label_; }
  Shell& shell() const { return shell_; }

  // Loads the app page `path` ("index.html", "mini.html").
  void load(std::string_view path);
  bool loaded() const { return loaded_; }
  bool requested() const { return requested_; }
  // While the video shows beneath it the page composites on the GPU when its content asks for
  // it: painted in software, WebKit keeps old pixels where the page turns transparent. Otherwise
  // it is painted in software, which keeps far less memory and draws less.
  void composite_on_gpu(bool on);
  // Hands an event to the page's listeners; dropped while the page is not on the app origin.
  void dispatch(std::string_view event, const OrderedJson& payload);

 private:
  Shell& shell_;
  std::string label_;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  bool requested_ = false;
};

}  // namespace lumaret::shell
