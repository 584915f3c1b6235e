// The macOS window: an NSWindow holding a WKWebView, driven by NSApplication's loop on the main
// thread (the UI thread). Built with ARC (-fobjc-arc, set in apple.cmake): the Objective-C
// objects that CocoaView holds are strong references, released with it.
//
// Page calls: every bound name is a page function that posts [name, JSON text of its arguments]
// to the message handler "ilvex", added as a handler with reply: WebKit hands each call's promise
// to the reply handler, so no call ids are needed. The native function's JSON result resolves
// the promise; its error text rejects it, as a plain string. Every text put into a script passes
// jsonString, which makes it a safe string literal.
//
// Every entry from the run loop (the message handler, the delegates, posted blocks) and every
// entry from main() runs inside its own @autoreleasepool: main() has no pool of its own.

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "json_writer.h"
#include "view.h"

namespace {

// The whole frame, title bar included.
constexpr CGFloat kFrameWidth = 560;
constexpr CGFloat kFrameHeight = 720;
// The message handler that every page call is posted to.
constexpr char kHandlerName[] = "ilvex";

// Present before the page's own script on every load: the call path of every bound name.
// WebKit rejects with an Error whose message is the native error text; the page gets the text.
constexpr const char* kBridgeScript = R"js((function () {
  if (window.__ilvex) return;
  var channel = window.webkit.messageHandlers.ilvex;
  Object.defineProperty(window, '__ilvex', { value: Object.freeze({
    call: function (name, args) {
      return channel.postMessage([name, JSON.stringify(args)]).then(function (text) {
        try { return JSON.parse(text); } catch (e) { throw String(e); }
      }, function (e) {
        throw (e && typeof e.message === 'string') ? e.message : String(e);
      });
    }
  }) });
})();)js";

std::string bindingScript(const std::string& name) {
  const std::string n = ilvex::jsonString(name);
  return "window[" + n + "] = function () { return window.__ilvex.call(" + n +
         ", Array.prototype.slice.call(arguments)); };";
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

// Answers page calls: looks the name up and replies with the bound function's result.
@interface IlvexBridge : NSObject <WKScriptMessageHandlerWithReply>
- (void)bindName:(const std::string&)name function:(ilvex::View::Binding)fn;
- (BOOL)isBound:(const std::string&)name;
@end

@implementation IlvexBridge {
  std::map<std::string, ilvex::View::Binding> _bindings;
}

- (void)bindName:(const std::string&)name function:(ilvex::View::Binding)fn {
  _bindings[name] = std::move(fn);
}

- (BOOL)isBound:(const std::string&)name {
  return _bindings.count(name) > 0 ? YES : NO;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable error))replyHandler {
  @autoreleasepool {
    // The reply handler is called exactly once on every path, as WebKit requires: a call that
    // names no bound function is refused rather than left unanswered.
    NSArray* call = [message.body isKindOfClass:[NSArray class]] ? message.body : nil;
    if (call.count != 2 || ![call[0] isKindOfClass:[NSString class]] ||
        ![call[1] isKindOfClass:[NSString class]]) {
      replyHandler(nil, @"malformed page call");
      return;
    }
    auto found = _bindings.find(fromNS(call[0]));
    if (found == _bindings.end()) {
      replyHandler(nil, @"unknown page function");
      return;
    }
    // A copy: the function may bind names itself, which could move the map's entry.
    ilvex::View::Binding fn = found->second;
    // No C++ exception may unwind through WebKit's frames.
    try {
      ilvex::Result<std::string> result = fn(fromNS(call[1]));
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

@end

// Ends the loop, never the process, when the window closes or the user quits: main() then waits
// for a running job and exits by itself. From then on posted functions are dropped.
@interface IlvexLoopEnd : NSObject <NSApplicationDelegate, NSWindowDelegate>
@property(weak) NSWindow* window;
- (instancetype)initWithLiveFlag:(std::shared_ptr<std::atomic<bool>>)live;
- (void)end;
@end

@implementation IlvexLoopEnd {
  std::shared_ptr<std::atomic<bool>> _live;
}

- (instancetype)initWithLiveFlag:(std::shared_ptr<std::atomic<bool>>)live {
  if ((self = [super init])) _live = std::move(live);
  return self;
}

- (void)end {
  _live->store(false);
  stopLoop();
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

// Cmd+Q, Quit in the Dock and a logout's quit request: close the window as its close button
// would, and cancel the termination, which would otherwise exit() in the middle of a job.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  @autoreleasepool {
    [self.window close];
    // Closing ends the loop through windowWillClose:; this covers a window that is gone already.
    [self end];
    return NSTerminateCancel;
  }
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
    bridge_ = [[IlvexBridge alloc] init];
    [content_ addScriptMessageHandlerWithReply:bridge_
                                  contentWorld:WKContentWorld.pageWorld
                                          name:@(kHandlerName)];
    [content_ addUserScript:[[WKUserScript alloc] initWithSource:@(kBridgeScript)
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
    window_.delegate = loopEnd_;
    loopEnd_.window = window_;

    web_ = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, content.size.width, content.size.height)
                              configuration:config];
    if (web_ == nil) return;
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
}

void CocoaView::SetHtml(const std::string& html) {
  if (web_ == nil) return;
  @autoreleasepool {
    loaded_ = true;
    [web_ loadHTMLString:toNS(html) baseURL:nil];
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
