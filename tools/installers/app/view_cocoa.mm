// The macOS window: an NSWindow holding a WKWebView, driven by NSApplication's loop on the main
// thread (the UI thread). Built with ARC (-fobjc-arc, set in apple.cmake): the Objective-C
// objects that CocoaView holds are strong references, released with it.
//
// Page calls: every bound name is a page function that posts one JSON text {secret, id, name,
// args} (see page_policy.h) to the message handler "ilvex", added as a handler with reply: WebKit
// hands each call's promise to the reply handler, so the id is not needed for the answer. The
// native function's JSON result resolves the promise; its error text rejects it, as a plain
// string. Every text put into a script passes jsonString, which makes it a safe string literal.
//
// The window shows only the program's page, as on Linux: a navigation delegate refuses every
// navigation but the page's own load (a reload loads the page again), calls are answered only
// from the main frame of that page with the window's secret, and the page's context menu offers
// Copy and Select All only. All of it is decided in page_policy.h.
//
// Every entry from the run loop (the message handler, the delegates, posted blocks) and every
// entry from main() runs inside its own @autoreleasepool: main() has no pool of its own.

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "json_writer.h"
#include "page_policy.h"
#include "view.h"

namespace {

// The whole frame, title bar included.
constexpr CGFloat kFrameWidth = 560;
constexpr CGFloat kFrameHeight = 720;
// The message handler that every page call is posted to.
constexpr char kHandlerName[] = "ilvex";

// Present before the page's own script on every load, in the main frame only: the call path of
// every bound name. Calls carry the window's secret, which only this script knows. The built-ins
// it uses are taken when it is put in, before any script of the page runs: a page that later
// replaces JSON.stringify, Promise or the channel's postMessage never sees a call's secret. The
// message is put together as text, so no toJSON of the page is asked either. WebKit rejects with
// an Error whose message is the native error text; the page gets the text.
constexpr const char* kBridgeScript = R"js((function (secret) {
  if (window.__ilvex) return;
  var stringify = JSON.stringify, parse = JSON.parse, Text = String, P = Promise;
  var bind = Function.prototype.bind, invoke = Function.prototype.call;
  var slice = bind.call(invoke, Array.prototype.slice);
  var then = bind.call(invoke, P.prototype.then);
  var channel = window.webkit.messageHandlers.ilvex;
  var post = bind.call(channel.postMessage, channel);
  var rejected = bind.call(P.reject, P);
  var last = 0;
  Object.defineProperty(window, '__ilvex', { value: Object.freeze({
    call: function (name, args) {
      var message;
      try {
        message = '{"secret":"' + secret + '","id":' + (++last) + ',"name":' +
                  stringify(Text(name)) + ',"args":' + stringify(stringify(slice(args))) + '}';
      } catch (e) { return rejected(Text(e)); }
      return then(post(message), function (text) {
        try { return parse(text); } catch (e) { throw Text(e); }
      }, function (e) {
        throw (e && typeof e.message === 'string') ? e.message : Text(e);
      });
    }
  }) });
}))js";

std::string bridgeScript(const std::string& secret) {
  return std::string(kBridgeScript) + "(" + ilvex::jsonString(secret) + ");";
}

std::string bindingScript(const std::string& name) {
  const std::string n = ilvex::jsonString(name);
  return "window[" + n + "] = function () { return window.__ilvex.call(" + n + ", arguments); };";
}

NSString* toNS(const std::string& s) {
  NSString* ns = [[NSString alloc] initWithBytes:s.data()
                                          length:s.size()
                                        encoding:NSUTF8StringEncoding];
  // Text that is not valid UTF-8 would give nil, and a nil error message resolves the promise
  // instead of rejecting it: such text goes through byte for byte as Latin-1.
  if (ns == nil) {
    ns = [[NSString alloc] initWithBytes:s.data() length:s.size() encoding:NSISOLatin1StringEncoding];
  }
  return ns;
}

std::string fromNS(NSString* s) {
  const char* utf8 = s.UTF8String;
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

// Ends [NSApp run]. stop: is only looked at after the loop has dispatched an event, and a call
// from a page message or a posted block is not one: the posted event wakes the loop.
void stopLoop() {
  [NSApp stop:nil];
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSZeroPoint
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  [NSApp postEvent:wake atStart:NO];
}

NSMenu* addSubmenu(NSMenu* bar, NSString* title) {
  NSMenuItem* item = [bar addItemWithTitle:title action:nil keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  item.submenu = menu;
  return menu;
}

// Items without a target go down the responder chain: the edit items reach the web view (so the
// log can be copied), Quit reaches NSApp's terminate:, which the loop delegate turns into a close.
NSMenu* makeMainMenu() {
  NSMenu* bar = [[NSMenu alloc] init];
  NSMenu* app = addSubmenu(bar, @"Ilvex");
  [app addItemWithTitle:@"Hide Ilvex" action:@selector(hide:) keyEquivalent:@"h"];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItemWithTitle:@"Quit Ilvex" action:@selector(terminate:) keyEquivalent:@"q"];

  NSMenu* edit = addSubmenu(bar, @"Edit");
  [edit addItemWithTitle:@"Cut" action:@selector(cut:) keyEquivalent:@"x"];
  [edit addItemWithTitle:@"Copy" action:@selector(copy:) keyEquivalent:@"c"];
  [edit addItemWithTitle:@"Paste" action:@selector(paste:) keyEquivalent:@"v"];
  [edit addItemWithTitle:@"Select All" action:@selector(selectAll:) keyEquivalent:@"a"];

  NSMenu* window = addSubmenu(bar, @"Window");
  [window addItemWithTitle:@"Minimize" action:@selector(performMiniaturize:) keyEquivalent:@"m"];
  [window addItemWithTitle:@"Close" action:@selector(performClose:) keyEquivalent:@"w"];
  NSApp.windowsMenu = window;
  return bar;
}

}  // namespace

// Answers page calls from the program's page and decides the web view's navigations.
@interface IlvexBridge : NSObject <WKScriptMessageHandlerWithReply, WKNavigationDelegate>
- (instancetype)initWithSecret:(std::string)secret;
- (void)bindName:(const std::string&)name function:(ilvex::View::Binding)fn;
- (BOOL)isBound:(const std::string&)name;
// Loads the program's page; a reload loads it again.
- (void)loadPage:(const std::string&)html into:(WKWebView*)web;
// From now on no call runs a bound function: the program is finishing.
- (void)endCalls;
@end

@implementation IlvexBridge {
  std::string _secret;
  std::map<std::string, ilvex::View::Binding> _bindings;
  ilvex::NavigationPolicy _policy;
  std::string _html;
  BOOL _callsEnded;
}

- (instancetype)initWithSecret:(std::string)secret {
  if ((self = [super init])) _secret = std::move(secret);
  return self;
}

- (void)bindName:(const std::string&)name function:(ilvex::View::Binding)fn {
  _bindings[name] = std::move(fn);
}

- (BOOL)isBound:(const std::string&)name {
  return _bindings.count(name) > 0 ? YES : NO;
}

- (void)loadPage:(const std::string&)html into:(WKWebView*)web {
  _html = html;
  _policy.ownLoadStarted();
  [web loadHTMLString:toNS(_html) baseURL:nil];
}

- (void)loadPageAgainInto:(WKWebView*)web {
  const std::string html = _html;
  [self loadPage:html into:web];
}

- (void)endCalls {
  _callsEnded = YES;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable error))replyHandler {
  @autoreleasepool {
    // The reply handler is called exactly once on every path, as WebKit requires: a call that
    // is refused or names no bound function is rejected rather than left unanswered.
    if (_callsEnded) {
      replyHandler(nil, @"the program is closing");
      return;
    }
    NSString* body = [message.body isKindOfClass:[NSString class]] ? message.body : nil;
    std::optional<ilvex::PageCall> call;
    if (body != nil) call = ilvex::readPageCall(fromNS(body));
    if (!call) {
      replyHandler(nil, @"malformed page call");
      return;
    }
    WKFrameInfo* frame = message.frameInfo;
    const std::string address = fromNS(frame.request.URL.absoluteString);
    if (!ilvex::callAllowed(*call, _secret,
                            ilvex::CallOrigin{.mainFrame = frame.isMainFrame == YES,
                                              .address = address})) {
      replyHandler(nil, @"not the program's page");
      return;
    }
    auto found = _bindings.find(call->name);
    if (found == _bindings.end()) {
      replyHandler(nil, @"unknown page function");
      return;
    }
    // A copy: the function may bind names itself, which could move the map's entry.
    ilvex::View::Binding fn = found->second;
    // No C++ exception may unwind through WebKit's frames.
    try {
      ilvex::Result<std::string> result = fn(call->args);
      if (result.ok()) {
        replyHandler(toNS(result.value()), nil);
      } else {
        replyHandler(nil, toNS(result.error().text));
      }
    } catch (const std::exception& e) {
      replyHandler(nil, toNS(e.what()));
    } catch (...) {
      replyHandler(nil, @"internal error");
    }
  }
}

// Only the program's own page is shown: links, dropped files and links, forms, scripts, frames
// and new windows are refused; a reload loads the program's page again, never a blank one.
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  @autoreleasepool {
    WKFrameInfo* target = action.targetFrame;  // nil: a new window
    const std::string address = fromNS(action.request.URL.absoluteString);
    const ilvex::Navigation n{.mainFrame = target != nil && target.isMainFrame == YES,
                              .reload = action.navigationType == WKNavigationTypeReload,
                              .address = address};
    switch (_policy.decide(n)) {
      case ilvex::NavigationDecision::kAllow:
        decisionHandler(WKNavigationActionPolicyAllow);
        return;
      case ilvex::NavigationDecision::kLoadOwnPage: {
        decisionHandler(WKNavigationActionPolicyCancel);
        // Started once WebKit is done with this decision.
        __weak IlvexBridge* weakSelf = self;
        __weak WKWebView* weakWeb = webView;
        dispatch_async(dispatch_get_main_queue(), ^{
          @autoreleasepool {
            IlvexBridge* bridge = weakSelf;
            WKWebView* web = weakWeb;
            if (bridge != nil && web != nil) [bridge loadPageAgainInto:web];
          }
        });
        return;
      }
      case ilvex::NavigationDecision::kRefuse:
        break;
    }
    decisionHandler(WKNavigationActionPolicyCancel);
  }
}

@end

// The web view with the page's context menu: Copy and Select All, nothing else (WebKit's own
// menu has Back, Forward and Reload, and Reload would blank the page in the middle of a job).
// The items go to the web view itself, which enables Copy only while there is a selection.
@interface IlvexWebView : WKWebView
@end

@implementation IlvexWebView

- (void)willOpenMenu:(NSMenu*)menu withEvent:(NSEvent*)event {
  @autoreleasepool {
    [super willOpenMenu:menu withEvent:event];
    [menu removeAllItems];
    for (ilvex::MenuItem item : ilvex::pageMenu(true)) {
      const bool copy = item == ilvex::MenuItem::kCopy;
      NSMenuItem* entry = [[NSMenuItem alloc] initWithTitle:copy ? @"Copy" : @"Select All"
                                                     action:copy ? @selector(copy:)
                                                                 : @selector(selectAll:)
                                              keyEquivalent:@""];
      entry.target = self;
      [menu addItem:entry];
    }
  }
}

@end

// Ends the loop, never the process, when the window closes or the user quits during a job:
// main() then keeps the loop running until the job has ended (RunWhile) and exits by itself.
// From then on posted functions are dropped.
@interface IlvexLoopEnd : NSObject <NSApplicationDelegate, NSWindowDelegate>
@property(weak) NSWindow* window;
- (instancetype)initWithLiveFlag:(std::shared_ptr<std::atomic<bool>>)live;
- (void)setBusyCheck:(std::function<bool()>)busy;
// The program is finishing: only the waiter of RunWhile ends the loop now.
- (void)startFinishing;
- (void)end;
@end

@implementation IlvexLoopEnd {
  std::shared_ptr<std::atomic<bool>> _live;
  std::function<bool()> _busy;
  BOOL _finishing;
}

- (instancetype)initWithLiveFlag:(std::shared_ptr<std::atomic<bool>>)live {
  if ((self = [super init])) _live = std::move(live);
  return self;
}

- (void)setBusyCheck:(std::function<bool()>)busy {
  _busy = std::move(busy);
}

- (void)startFinishing {
  _finishing = YES;
}

- (void)end {
  _live->store(false);
  if (!_finishing) stopLoop();
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  @autoreleasepool {
    if (@available(macOS 14.0, *)) {
      [NSApp activate];
    } else {
      [NSApp activateIgnoringOtherApps:YES];
    }
  }
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
  return NO;
}

// The window is not restorable (the program stores nothing between runs); this only tells
// AppKit that any state it would keep is coded securely.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
  return YES;
}

// Cmd+Q, Quit in the Dock and a logout's quit request. With no job running the program quits,
// and a logout goes ahead. While a job runs the request is refused, which would otherwise cut
// the installer short: the window closes as its close button would, and the program ends by
// itself once the job has ended.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  @autoreleasepool {
    if (!_busy || !_busy()) return NSTerminateNow;
    [self.window close];
    // Closing ends the loop through windowWillClose:; this covers a window that is gone already.
    [self end];
    return NSTerminateCancel;
  }
}

// AppKit calls exit() after this. The program ends as main() ends it, without the destructors
// of static objects, which a site check still under way may be using.
- (void)applicationWillTerminate:(NSNotification*)notification {
  std::fflush(nullptr);
  std::_Exit(0);
}

- (void)windowWillClose:(NSNotification*)notification {
  @autoreleasepool {
    [self end];
  }
}

@end

namespace {

class CocoaView final : public ilvex::View {
 public:
  CocoaView();
  ~CocoaView() override;
  CocoaView(const CocoaView&) = delete;
  CocoaView& operator=(const CocoaView&) = delete;

  bool made() const { return window_ != nil && web_ != nil; }

  ilvex::MaybeError Bind(const std::string& name, Binding fn) override;
  void Destroy() override;
  void Dispatch(std::function<void()> fn) override;
  void Eval(const std::string& js) override;
  void Run() override;
  void SetHtml(const std::string& html) override;
  void Terminate() override;
  void RunWhile(std::function<void()> wait) override;
  void SetQuitGuard(std::function<bool()> busy) override;

 private:
  NSWindow* window_ = nil;
  WKWebView* web_ = nil;
  WKUserContentController* content_ = nil;
  IlvexBridge* bridge_ = nil;
  IlvexLoopEnd* loopEnd_ = nil;
  bool loaded_ = false;
  bool stopRequested_ = false;
  // False once the loop has ended or the window is destroyed: posted functions are dropped then.
  std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);
};

// The build stops here if this backend no longer implements every operation of View.
static_assert(!std::is_abstract_v<CocoaView> && std::is_base_of_v<ilvex::View, CocoaView>);

CocoaView::CocoaView() {
  @autoreleasepool {
    [NSApplication sharedApplication];
    // A plain executable (the tests run one) is no application until told so: no Dock icon,
    // no menu bar, no key window.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
    loopEnd_ = [[IlvexLoopEnd alloc] initWithLiveFlag:live_];
    NSApp.delegate = loopEnd_;
    NSApp.mainMenu = makeMainMenu();

    content_ = [[WKUserContentController alloc] init];
    const std::string secret = ilvex::newSecret();
    bridge_ = [[IlvexBridge alloc] initWithSecret:secret];
    [content_ addScriptMessageHandlerWithReply:bridge_
                                  contentWorld:WKContentWorld.pageWorld
                                          name:@(kHandlerName)];
    [content_ addUserScript:[[WKUserScript alloc] initWithSource:toNS(bridgeScript(secret))
                                                   injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                forMainFrameOnly:YES]];
    WKWebViewConfiguration* config = [[WKWebViewConfiguration alloc] init];
    config.userContentController = content_;
    // The program stores nothing of its own between runs: no caches or site data on disk.
    config.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];

    NSWindowStyleMask style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                              NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable;
    NSRect content = [NSWindow contentRectForFrameRect:NSMakeRect(0, 0, kFrameWidth, kFrameHeight)
                                             styleMask:style];
    window_ = [[NSWindow alloc] initWithContentRect:content
                                          styleMask:style
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    if (window_ == nil) return;
    // ARC owns the window; the default (released on close) would release it a second time.
    window_.releasedWhenClosed = NO;
    window_.title = @"Ilvex";
    // The program stores nothing between runs: AppKit keeps no saved state of this window.
    window_.restorable = NO;
    window_.delegate = loopEnd_;
    loopEnd_.window = window_;

    web_ = [[IlvexWebView alloc] initWithFrame:NSMakeRect(0, 0, content.size.width, content.size.height)
                                 configuration:config];
    if (web_ == nil) return;
    web_.navigationDelegate = bridge_;
    // No developer tools: not inspectable (the default since macOS 13.3; set for clarity).
    if (@available(macOS 13.3, *)) {
      web_.inspectable = NO;
    }
    window_.contentView = web_;
    [window_ center];
    [window_ makeKeyAndOrderFront:nil];
  }
}

CocoaView::~CocoaView() {
  if ([NSThread isMainThread]) {
    Destroy();
    return;
  }
  // The last owner let go on a background task (main() destroys the window before that, so
  // this is only a way out that skipped it): AppKit objects close and go on the main thread.
  live_->store(false);
  if (window_ == nil) return;
  NSWindow* window = window_;
  dispatch_async(dispatch_get_main_queue(), ^{
    @autoreleasepool {
      window.delegate = nil;
      [window close];
    }
  });
}

ilvex::MaybeError CocoaView::Bind(const std::string& name, Binding fn) {
  if (!fn) return ilvex::Error("cannot bind " + name + ": no function");
  const bool rebind = [bridge_ isBound:name];
  @autoreleasepool {
    [bridge_ bindName:name function:std::move(fn)];
    if (rebind || content_ == nil) return std::nullopt;
    NSString* js = toNS(bindingScript(name));
    [content_ addUserScript:[[WKUserScript alloc] initWithSource:js
                                                   injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                forMainFrameOnly:YES]];
    // A page that is loaded already gets the name now; every later load gets it at its start.
    if (loaded_) [web_ evaluateJavaScript:js completionHandler:nil];
  }
  return std::nullopt;
}

void CocoaView::Destroy() {
  live_->store(false);
  if (window_ == nil) return;
  @autoreleasepool {
    [bridge_ endCalls];
    web_.navigationDelegate = nil;
    [content_ removeScriptMessageHandlerForName:@(kHandlerName) contentWorld:WKContentWorld.pageWorld];
    // No loop-ending callbacks from here on: the loop is over.
    window_.delegate = nil;
    if (NSApp.delegate == loopEnd_) NSApp.delegate = nil;
    [window_ close];
    window_ = nil;
    web_ = nil;
    content_ = nil;
    bridge_ = nil;
    loopEnd_ = nil;
  }
}

void CocoaView::Dispatch(std::function<void()> fn) {
  std::shared_ptr<std::atomic<bool>> live = live_;
  // The block holds its own copies of fn and the flag, so it may outlive this view.
  dispatch_async(dispatch_get_main_queue(), ^{
    @autoreleasepool {
      if (!live->load()) return;
      try {
        fn();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ilvex-setup: posted function failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "ilvex-setup: posted function failed\n");
      }
    }
  });
}

void CocoaView::Eval(const std::string& js) {
  if (web_ == nil) return;
  @autoreleasepool {
    [web_ evaluateJavaScript:toNS(js) completionHandler:nil];
  }
}

void CocoaView::Run() {
  // Terminate before the loop: stop: only acts on a running loop, so it is remembered here.
  if (!stopRequested_ && window_ != nil) {
    @autoreleasepool {
      [NSApp run];
    }
  }
  live_->store(false);
  [bridge_ endCalls];
}

void CocoaView::RunWhile(std::function<void()> wait) {
  live_->store(false);
  [bridge_ endCalls];
  [loopEnd_ startFinishing];
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread waiter([wait = std::move(wait), finished] {
    wait();
    finished->store(true);
    dispatch_async(dispatch_get_main_queue(), ^{
      @autoreleasepool {
        stopLoop();
      }
    });
  });
  // Only the waiter stops the loop now; should anything else stop it, it runs again.
  while (!finished->load()) {
    @autoreleasepool {
      [NSApp run];
    }
  }
  waiter.join();
}

void CocoaView::SetQuitGuard(std::function<bool()> busy) {
  [loopEnd_ setBusyCheck:std::move(busy)];
}

void CocoaView::SetHtml(const std::string& html) {
  if (web_ == nil) return;
  @autoreleasepool {
    loaded_ = true;
    [bridge_ loadPage:html into:web_];
  }
}

void CocoaView::Terminate() {
  stopRequested_ = true;
  @autoreleasepool {
    [loopEnd_ end];
  }
}

}  // namespace

std::unique_ptr<ilvex::View> ilvex::newView() {
  auto view = std::make_unique<CocoaView>();
  if (!view->made()) return nullptr;
  return view;
}
