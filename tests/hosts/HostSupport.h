#pragma once

// The host side of the hosting tests: the message loop and the editor window, done as a
// host must do them whatever the load on the machine. A fixed stretch of the message loop
// guarantees nothing: on a busy machine a plug-in's window can still be opening when it
// ends. So the tests wait for what they need, with a bound that only a fault reaches.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <set>

namespace juce::detail
{
// The framework's own single step of the message loop; returns false when nothing was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace vnd::test::host
{
// A starved run of these tests has taken over 3 s to show the plug-in's window; the waits
// end as soon as their condition holds, so a wide bound costs a passing run nothing.
constexpr int waitBoundMs = 30000;

inline void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until `condition` holds; false if it still fails after the bound.
template <typename Condition>
bool pumpUntil (Condition&& condition, int boundMs = waitBoundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (boundMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pumpMessages (5);
    }
    return true;
}

// Runs the message loop until nothing is waiting on it: no message queued, no window event
// unread. False if it never goes quiet within the bound.
inline bool pumpUntilIdle (int boundMs = waitBoundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (boundMs);
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        if (std::chrono::steady_clock::now() >= end)
            return false;
    return true;
}

// A connection of the tests' own, for looking at windows without touching the framework's.
inline ::Display* testDisplay()
{
    static const std::unique_ptr<::Display, int (*) (::Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    return display.get();
}

// Whether a window below `window` is shown that the plug-in made: every window the framework
// makes is marked as an embeddable client, the plug-in's copy of it included, so a marked
// window that is none of this program's own is the plug-in's.
inline bool foreignWindowShownBelow (::Display* display, ::Window window, const std::set<::Window>& own, ::Atom marker)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    const std::unique_ptr<::Window, int (*) (void*)> freeChildren (children, XFree);

    for (unsigned int i = 0; i < count; ++i)
    {
        const auto child = children[i];
        XWindowAttributes attributes {};
        if (own.count (child) == 0 && XGetWindowAttributes (display, child, &attributes) != 0
            && attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1)
        {
            ::Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty (display, child, marker, 0, 2, False, AnyPropertyType, &type, &format, &items, &remaining, &data);
            if (data != nullptr)
                XFree (data);
            if (type != None)
                return true;
        }
        if (foreignWindowShownBelow (display, child, own, marker))
            return true;
    }
    return false;
}

// Whether the plug-in's own window is up and viewable inside the host's editor window.
inline bool pluginWindowShown (juce::Component& editor)
{
    auto* display = testDisplay();
    auto* peer = editor.getPeer();
    if (display == nullptr || peer == nullptr)
        return false;

    const auto marker = XInternAtom (display, "_XEMBED_INFO", True);
    if (marker == None)
        return false;

    std::set<::Window> own;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        own.insert ((::Window) juce::ComponentPeer::getPeer (i)->getNativeHandle());

    // A window can go while the tree is read (the plug-in may draw on a thread of its own).
    // Outside a standalone app the framework leaves Xlib's handler in place, which ends the
    // process on any error; a vanished window here just isn't shown.
    const auto previous = XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    const auto shown = foreignWindowShownBelow (display, (::Window) peer->getNativeHandle(), own, marker);
    XSync (display, False);
    XSetErrorHandler (previous);
    return shown;
}

// Closes a plug-in's editor as a host closes its window: the plug-in's view is detached while
// the window still exists, then the window goes. The framework's embedding of a foreign window
// queues calls that refer to the window when that window moves or resizes, and runs them on
// a later turn of the loop; so the loop runs until nothing is queued before the window is
// deleted, or such a call would run on a deleted window.
inline ::testing::AssertionResult closeEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    const auto idle = pumpUntilIdle();
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    if (! idle)
        return ::testing::AssertionFailure() << "the message loop never went quiet before the editor closed";
    return ::testing::AssertionSuccess();
}
} // namespace vnd::test::host
