// The macOS window: an NSWindow holding a WKWebView, driven by NSApplication's loop on the main
// thread (the UI thread). Built with ARC (-fobjc-arc, set in apple.cmake): the Objective-C
// objects that CocoaView holds are strong references, released with it.
//
// Everything about the page bridge is shared with the Linux window (view_bridge.h): the bridge
// script, the checking and answering of calls, the posted functions and their batches, the
// navigation policy. This file supplies what AppKit and WebKit themselves do: the handler with
// reply that page calls are posted to ("ilvex"), the navigation delegate (including the end of
// the page's web content process, after which the page is loaded again), evaluating scripts,
// the main queue, the window, its menus and the application's loop.
//
// Every entry from the run loop (the message handler, the delegates, posted blocks) and every
// entry from main() runs inside its own @autoreleasepool: main() has no pool of its own.

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "page_policy.h"
#include "view_bridge.h"

namespace {

// The whole frame, title bar included.
constexpr CGFloat kFrameWidth = 560;
constexpr CGFloat kFrameHeight = 720;

NSString* toNS(const std::string& s) {
  NSString* ns = [[NSString alloc] initWithBytes:s.data()
                                          length:s.size()
                                        encoding:NSUTF8StringEncoding];
  // Text that is not valid UTF-8 would give nil (answers never are: they are JSON texts); a page
  // text that is not goes through byte for byte as Latin-1.
  if (ns == nil) {
    ns = [[NSString alloc] initWithBytes:s.data()
                                  length:s.size()
                                encoding:NSISOLatin1StringEncoding];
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

class CocoaView;
@class IlvexLoopEnd;

// WebKit's side of the shared bridge: page calls, navigations and the end of the web content
// process reach the view through this object. Once the view is destroyed it answers every call
// with the program's closing and decides nothing more.
@interface IlvexBridge : NSObject <WKScriptMessageHandlerWithReply, WKNavigationDelegate>
- (instancetype)initWithView:(CocoaView*)view;
- (void)detach;
@end

// The window: the shared bridge with AppKit's and WebKit's own parts.
class CocoaView final : public ilvex::BridgedView {
 public:
  CocoaView();
  ~CocoaView() override;
  CocoaView(const CocoaView&) = delete;
  CocoaView& operator=(const CocoaView&) = delete;

  bool made() const { return window_ != nil && web_ != nil; }

  void Destroy() override;
  void Run() override;
  void Terminate() override;
  void RunWhile(std::function<void()> wait) override;
  void SetQuitGuard(std::function<bool()> busy) override;

  // From IlvexBridge.
  void call(NSString* body, WKFrameInfo* frame, void (^replyHandler)(id, NSString*));
  ilvex::NavigationDecision navigate(const ilvex::Navigation& n) { return decideNavigation(n); }
  void contentProcessGone() { pageProcessGone(); }

 protected:
  void addStartScript(const std::string& js) override;
  void evaluate(const std::string& js, std::function<void(bool)> done) override;
  void runOnUi(std::function<void()> fn) override;
  void loadHtml(const std::string& html) override;
  bool hasPage() const override { return web_ != nil && live_->load(); }

 private:
  NSWindow* window_ = nil;
  WKWebView* web_ = nil;
  WKUserContentController* content_ = nil;
  IlvexBridge* bridge_ = nil;
  IlvexLoopEnd* loopEnd_ = nil;
  bool stopRequested_ = false;
  // False once the loop has ended or the window is closed: the page takes nothing more.
  std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);
};

// The build stops here if this backend no longer implements every operation of View.
static_assert(!std::is_abstract_v<CocoaView> && std::is_base_of_v<ilvex::View, CocoaView>);

@implementation IlvexBridge {
  CocoaView* _view;
}

- (instancetype)initWithView:(CocoaView*)view {
  if ((self = [super init])) _view = view;
  return self;
}

- (void)detach {
  _view = nullptr;
}

// The reply handler is called exactly once on every path, as WebKit requires.
- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:
                     (void (^)(id _Nullable reply, NSString* _Nullable error))replyHandler {
  @autoreleasepool {
    NSString* body = [message.body isKindOfClass:[NSString class]] ? message.body : nil;
    if (_view == nullptr) {
      replyHandler(toNS(ilvex::answerText(ilvex::Error("the program is closing"))), nil);
      return;
    }
    _view->call(body, message.frameInfo, replyHandler);
  }
}

// Only the program's own page is shown: links, dropped files and links, forms, scripts, frames
// and new windows are refused; a reload loads the program's page again, never a blank one.
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  @autoreleasepool {
    if (_view == nullptr) {
      decisionHandler(WKNavigationActionPolicyCancel);
      return;
    }
    WKFrameInfo* target = action.targetFrame;  // nil: a new window
    const std::string address = fromNS(action.request.URL.absoluteString);
    const ilvex::Navigation n{.mainFrame = target != nil && target.isMainFrame == YES,
                              .reload = action.navigationType == WKNavigationTypeReload,
                              .address = address};
    decisionHandler(_view->navigate(n) == ilvex::NavigationDecision::kAllow
                        ? WKNavigationActionPolicyAllow
                        : WKNavigationActionPolicyCancel);
  }
}

// The page's web content process ended (it crashed, or the system ended it): the window would
// stay blank; the program's page is loaded again and shows what is happening now.
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  @autoreleasepool {
    if (_view != nullptr) _view->contentProcessGone();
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
      NSMenuItem* entry =
          [[NSMenuItem alloc] initWithTitle:copy ? @"Copy" : @"Select All"
                                     action:copy ? @selector(copy:) : @selector(selectAll:)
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
    bridge_ = [[IlvexBridge alloc] initWithView:this];
    [content_ addScriptMessageHandlerWithReply:bridge_
                                  contentWorld:WKContentWorld.pageWorld
                                          name:@(ilvex::kCallHandler)];
    installBridge();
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

    web_ = [[IlvexWebView alloc]
        initWithFrame:NSMakeRect(0, 0, content.size.width, content.size.height)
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
  [bridge_ detach];
  if (window_ == nil) return;
  NSWindow* window = window_;
  dispatch_async(dispatch_get_main_queue(), ^{
    @autoreleasepool {
      window.delegate = nil;
      [window close];
    }
  });
}

void CocoaView::call(NSString* body, WKFrameInfo* frame, void (^replyHandler)(id, NSString*)) {
  const std::string address = fromNS(frame.request.URL.absoluteString);
  receiveCall(body != nil ? fromNS(body) : std::string(),
              ilvex::CallOrigin{.mainFrame = frame.isMainFrame == YES, .address = address},
              [replyHandler](const std::string& answer) { replyHandler(toNS(answer), nil); });
}

void CocoaView::addStartScript(const std::string& js) {
  if (content_ == nil) return;
  @autoreleasepool {
    [content_
        addUserScript:[[WKUserScript alloc] initWithSource:toNS(js)
                                             injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                          forMainFrameOnly:YES]];
  }
}

void CocoaView::evaluate(const std::string& js, std::function<void(bool)> done) {
  if (web_ == nil) return;
  @autoreleasepool {
    if (!done) {
      [web_ evaluateJavaScript:toNS(js) completionHandler:nil];
      return;
    }
    // A script that cannot be run (a syntax error) is reported as an exception.
    [web_ evaluateJavaScript:toNS(js)
           completionHandler:^(id result, NSError* error) {
             @autoreleasepool {
               done(error != nil && [error.domain isEqualToString:WKErrorDomain] &&
                    error.code == WKErrorJavaScriptExceptionOccurred);
             }
           }];
  }
}

void CocoaView::runOnUi(std::function<void()> fn) {
  // The block holds its own copy of fn, so it may outlive this view (fn checks for that).
  dispatch_async(dispatch_get_main_queue(), ^{
    @autoreleasepool {
      fn();
    }
  });
}

void CocoaView::loadHtml(const std::string& html) {
  if (web_ == nil) return;
  @autoreleasepool {
    [web_ loadHTMLString:toNS(html) baseURL:nil];
  }
}

void CocoaView::Destroy() {
  live_->store(false);
  endCalls();
  [bridge_ detach];
  if (window_ == nil) return;
  @autoreleasepool {
    web_.navigationDelegate = nil;
    [content_ removeScriptMessageHandlerForName:@(ilvex::kCallHandler)
                                   contentWorld:WKContentWorld.pageWorld];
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

void CocoaView::Run() {
  // Terminate before the loop: stop: only acts on a running loop, so it is remembered here.
  if (!stopRequested_ && window_ != nil) {
    @autoreleasepool {
      [NSApp run];
    }
  }
  live_->store(false);
  endCalls();
}

void CocoaView::RunWhile(std::function<void()> wait) {
  live_->store(false);
  endCalls();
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

void CocoaView::Terminate() {
  stopRequested_ = true;
  endCalls();
  @autoreleasepool {
    [loopEnd_ end];
  }
}

std::unique_ptr<ilvex::View> ilvex::newView() {
  auto view = std::make_unique<CocoaView>();
  if (!view->made()) return nullptr;
  return view;
}
