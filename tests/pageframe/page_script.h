// The page-frame program's command language: one command a line, words split at blanks, '#'
// starting a comment line. Each command writes what it found as "key=value" lines; the first
// command that fails writes "error=<line>: <why>" and ends the script.
//
//   open <friendly name>     the video input device of that name, in a graph of its own; it becomes
//                            the device that the commands below act on
//   use <i>                  the device of the i-th open (from 0) is the one acted on
//   render [grab]            its capture pin into a Null Renderer (Capture Graph Builder); with
//                            grab, through a Sample Grabber that logs the frames
//   render still             its still pin through a logging Sample Grabber into a Null Renderer
//   stills <n>               "stills=N", the stills logged, once n arrived or after 5 s
//   run | stop               the graph (run starts a new frame log)
//   pages filter|pin         every page the device filter (or its capture pin) lists, made by class
//                            and connected: "pages=N", then "page<i>=<title>"
//   addpage <clsid> filter|pin  one page by class, joined to the frame (a new frame when none):
//                            "added=<SetObjects result>"
//   show <i>                 the tab switch to page i
//   slider <id> <position>   drags a trackbar of the shown page to the position
//   slider? <id>             "slider<id>=<min>..<max> at <position>[ disabled]"
//   scroll <id> <request> [<position>]  a WM_HSCROLL request (SB_*) for a scroll bar
//   check <id> 0|1           sets a check box or radio button and tells its dialog it was clicked
//   select <id> <index>      picks an item of a list or combo box and tells its dialog
//   pick <id> <item text>    the same for the combo box item of exactly that text
//   spin <id> <delta>        an up-down control's arrow click: "spin<id>=<position>[ refused]"
//   click <id>               presses a button; a window it opens modally is closed (closer)
//   text <id>                "text<id>=<the control's text>"
//   apply                    Apply to the dirty pages: "applied=N"
//   close                    deactivates, disconnects and releases the pages
//   oleframe filter|pin      the same object's pages in OleCreatePropertyFrame, closed by the closer
//   oleframe <clsid>|cut     the same with one page over the device filter: that class, or a
//                            stand-in page that puts itself half a page lower than the frame
//                            put it (so the frame cuts it)
//   oleframe <pages> check <folder> <tag>
//                            the same, and before it closes every tab in turn: "frame<i>=<title>",
//                            "frame<i>.asked=<w>x<h>" (its GetPageInfo size), "frame<i>.given=
//                            <w>x<h>" (the frame's page area within its tab area),
//                            "frame<i>.window=<w>x<h>" (the page window's client size), one
//                            "frame<i>.outside=<control>" per window outside what the frame shows
//                            of the page (the page window's client rectangle within that area),
//                            one "frame<i>.outsideOwn=<control>" per window outside the page's
//                            own GetPageInfo size, "frame<i>.checked=N" (windows in the page),
//                            the frame's picture "frame<i>.shot=<folder>\<tag>-<i>.png" and
//                            "frame<i>.ink=N", the pixels in it drawn by the page's lowest control
//                            that draws (0: it did not show)
//   layout                   the shown page's windows outside its own GetPageInfo size:
//                            "layout=ok", or one "outside=<control>" each
//   format                   the capture pin's connected type: "format=MJPG 1280x720, 15 fps" and
//                            "format.interval=<AvgTimePerFrame>"
//   current                  the same ("current=", "current.interval=") for the type the pin would
//                            connect with next (IAMStreamConfig::GetFormat)
//   frames                   the frames logged since run (render grab): "frames=N", "frames.good=N"
//                            (of the connected size), "frames.rate=<per second, by arrival>"
//   wait <ms>                runs messages for that long
//
// A button press or an OLE frame reports the window that opened as "seen=<caption>" and one
// "seen.text=<text>" per window inside it, or "seen=" when none opened within 5 s.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qel::pageframe {

// Runs the lines; 0 when every command succeeded, 1 otherwise.
int RunScript(const std::vector<std::wstring>& lines, std::wostream& out);

}  // namespace qel::pageframe
