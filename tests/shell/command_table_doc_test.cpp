// The README's table of remote commands is made from the synopses below and
// checked against the interpreter's keyword table, so that neither can drift:
// every keyword with a handler has a synopsis, every synopsis names keywords
// with handlers, and the README holds exactly the rendered table between its
// marker comments. With ZOLTA_WRITE_README=1 the test writes the table into
// the README instead of comparing (after a command is added or changed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/process_dde.h"
#include "tests/support/test_paths.h"

namespace {

// The sections of the README's table, in the order they appear there: RenderTable keys a std::map
// by this enum, and the map runs through its keys in ascending enumerator value. Moving an
// enumerator therefore moves a whole section of the README and makes the comparison test fail
// until the table is written anew. A new enumerator needs a title in GroupTitle and at least one
// row; a group without rows gets no heading, because the map holds just the groups that some row
// names.
enum class Group { kData, kModel, kGeneration, kFit, kGraphs, kReports, kProgram, kInstrument };

// Gives the heading text of a section as a string literal, so the caller has nothing to free and
// the pointer stays valid for the whole run. The titles go into the README word for word, between
// the stars that make them bold, so changing one here changes the rendered table and calls for a
// rewrite of the README.
const char* GroupTitle(Group g) {
  // The switch has no default case, which lets a compiler that warns about unhandled enumerators
  // point here when a group is added without a title.
  switch (g) {
    case Group::kData: return "Data sets and files";
    case Group::kModel: return "Model and layers";
    case Group::kGeneration: return "Generation";
    case Group::kFit: return "Fit";
    case Group::kGraphs: return "Graphs";
    case Group::kReports: return "Reports";
    case Group::kProgram: return "Program and flow";
    case Group::kInstrument: return "Instrument";
  }
  // Reached just for a value that has no case above. The empty text keeps RenderTable working, but
  // its heading would then be four stars with nothing between them. The return also gives the
  // function a value on the path after the switch.
  return "";
}

// One row of the rendered table. It is a plain aggregate filled by position, and three of its four
// fields have the same type, so two texts given in the wrong order still compile and show up as a
// failing keyword check or as odd text in the README. The fields point at string literals and own
// nothing. None of the texts may be null: the code builds strings from them and reads their first
// character without a test.
struct Synopsis {
  // Decides the section the row is rendered in. The row's place in the array and the comment lines
  // between the rows have no effect on that, so a row put under the wrong comment still lands in
  // the section named here.
  Group group;
  // Each word must equal a name of the interpreter's keyword table exactly, letter case included,
  // because both sides are compared as strings. The field as a whole is also the sort key within
  // the group, so the alias written first decides where the row stands: "exptype expchangetype"
  // sorts under exptype and not under expchangetype.
  const char* keywords;   // the row's keywords, separated by blanks (aliases share a row)
  // RenderTable wraps the whole text in one pair of backquotes, so a backquote inside it would end
  // the code span early. Vertical bars may be written plainly, since Cell escapes them. A command
  // without arguments has an empty string here, not a null pointer.
  const char* arguments;  // as written between the parentheses; empty: none
  // Goes into the table as Markdown, so backquotes may mark code in it, unlike in the arguments.
  // It has to stay free of line breaks, because a table row is a single line. Long texts are
  // written as several literals that the compiler joins with nothing between them, so the blank
  // between two words has to stand inside one of the literals.
  const char* what;
};

// One row per command; the rows are sorted when rendered.
const Synopsis kSynopses[] = {
    // Data sets and files.
    {Group::kData, "expopen", "file=name",
     "Reads a data file into the current experimental data set."},
    {Group::kData, "expappend", "file=name",
     "Reads a data file and adds its points after the set's points."},
    {Group::kData, "expmerge", "file=name",
     "Reads a data file and merges its points into the set."},
    {Group::kData, "expsave", "file=name",
     "Writes the current experimental data set (a name without extension gets \".dat\", \".bdt\" "
     "for dynamic data of one type)."},
    {Group::kData, "expsavelog", "file=name",
     "As `expsave`, and logs the file's name and the set's title."},
    {Group::kData, "expsaveselected", "file=name",
     "Writes the selected points of the experimental data set."},
    {Group::kData, "expsaveselectedlog", "file=name",
     "As `expsaveselected`, and logs the file's name and title."},
    {Group::kData, "expdelete", "", "Empties the current experimental data set."},
    {Group::kData, "expcomment", "text", "Sets the experimental data set's title (as written)."},
    {Group::kData, "expadd", "psi=, del=, dpsi=, ddel=, wvl=, ang=, time=",
     "Adds a Psi, Delta point to the experimental set (a key left out keeps the last point's "
     "value)."},
    {Group::kData, "expangles", "",
     "Replies the number of distinct angles of the experimental set, then the angles."},
    {Group::kData, "expscale",
     "timescale=, timeoffset=", "Sets each point's time to offset + scale × time."},
    {Group::kData, "exptype expchangetype", "n",
     "Gives the selected experimental points data type code n."},
    {Group::kData, "exprange",
     "wvlstart=, wvlend=, angstart=, angend=, tstart=, tend=, skip=, datatypes[...], adddata, "
     "removedata, alldata",
     "Selects experimental points by range and data type."},
    {Group::kData, "genopen", "file=name",
     "Reads a data file into the current generated data set."},
    {Group::kData, "genappend", "file=name",
     "Reads a data file and adds its points to the generated set."},
    {Group::kData, "genmerge", "file=name",
     "Reads a data file into the generated set and sorts its points."},
    {Group::kData, "gensave", "file=name", "Writes the current generated data set."},
    {Group::kData, "gendelete", "", "Empties the current generated data set."},
    {Group::kData, "gencomment", "text", "Sets the generated data set's title (as written)."},
    {Group::kData, "genselectrange",
     "wvlstart=, wvlend=, angstart=, angend=, tstart=, tend=, skip=, datatypes[...], adddata, "
     "removedata, alldata",
     "Selects generated points by range and data type."},
    {Group::kData, "loadenv envopen", "name.env",
     "Reads an environment file (models, data, settings)."},
    {Group::kData, "forceloadenv", "name.env",
     "As `loadenv`, also from a file of another version."},
    {Group::kData, "saveenv envsave", "name.env", "Writes an environment file."},
    {Group::kData, "converttostats",
     "0 or 1, fitweight=, errbarfix=, subtractorder=, avepsi=, avedel=, ...",
     "Replaces each group of repeated experimental points by their spread (1: their average)."},
    {Group::kData, "thzsttr_stats1", "nx=, nh=, nc=, filepath=, fileprefix=",
     "Harmonic statistics of a modulated source (on: experimental, off: generated set) written as "
     "data files."},
    {Group::kData, "converttodynamic", "timestart=, timeend=",
     "Makes a standard data set dynamic, its points spread in time (0 to 100 by default)."},
    {Group::kData, "createdifference", "n",
     "Replaces each experimental point by its difference from the matching generated point."},
    {Group::kData, "interchangedataanderrorbars", "",
     "Swaps values and error bars in every data set."},
    {Group::kData, "timemark", "index=, reset, min, hour, day, mil",
     "Replies \"timemarkN=\" and the seconds since mark N (set at first use or by `reset`)."},
    {Group::kData, "shiftwvlang", "",
     "Applies the models' wavelength shifts and angle offset to the selected points, then zeroes "
     "them."},
    {Group::kData, "currentdir", "folder",
     "Sets the folder relative file names of later commands are taken from (made when missing)."},
    // Model and layers.
    {Group::kModel, "modelopen", "name.mod", "Reads a model file into the current model."},
    {Group::kModel, "modelsave", "name.mod", "Writes the current model to a model file."},
    {Group::kModel, "modeldelete", "",
     "Clears the current model and its fit parameters (model 1: every model)."},
    {Group::kModel, "modelcopy", "", "Puts the model's picture on the clipboard."},
    {Group::kModel, "matcopy", "",
     "Puts the current layer's optical constants on the clipboard, as a table."},
    {Group::kModel, "addlayer", "material",
     "Reads a material file (\".mat\" may be left out) and adds its layer above the current layer, "
     "which it becomes."},
    {Group::kModel, "addlayerbelow", "material", "As `addlayer`, below the current layer."},
    {Group::kModel, "deletelayer", "", "Deletes the current layer."},
    {Group::kModel, "currentlayer", "n",
     "Makes layer n (0: the substrate; negative: the back side) the current layer."},
    {Group::kModel, "currentmodel", "n", "Makes model n (from 1) the current model."},
    {Group::kModel, "layerthick", "n", "Replies layer n's thickness: \"Thick=...Å\"."},
    {Group::kModel, "layername", "n", "Replies layer n's name: \"Layername=...\"."},
    {Group::kModel, "layeroptconst", "wavelength",
     "Replies the current layer's optical constants there: \"N=, K=\" or \"e1=, e2=\"."},
    {Group::kModel, "layersave", "name.mat, comment",
     "Writes the current layer to a material file, as parameters."},
    {Group::kModel, "optconstsave", "name.mat, comment",
     "Writes the current layer to a material file."},
    {Group::kModel, "editlayer", "thick=, rate=, parameter=value, ...",
     "Sets values of the current layer."},
    {Group::kModel, "editoptions", "option=value, angleN=, queryx4vcal",
     "Sets the current model's options."},
    {Group::kModel, "defaults",
     "angstroms, nm, ev, um, 1/cm, thz, ghz, thick-ang, thick-nm, thick-um, nk, e1e2, maxdata=",
     "Sets the spectral and thickness units, the optical-constant form, the data capacity."},
    {Group::kModel, "absorptionreport",
     "layer=, layerstart=, layerend=, alllayers, wvlstart=, wvlend=, wvlby=, ang=, angstart=, "
     "angend=, angby=, "
     "pol=, file=, close",
     "Reports the share of light each layer absorbs, and the reflected and transmitted shares."},
    {Group::kModel, "bounce", "start, addcoord, end, process, deviation, simdata, file=",
     "Follows the polarisation frame of a beam along a path of mirrors (results in "
     "\"diagnose.log\")."},
    {Group::kModel, "irpath",
     "source, path, aperture, focus, detector, edit=, dist=, dia=, size=, fl=, process",
     "Builds an infrared beam path and estimates the signal at its detector (table in "
     "\"diagnose.log\")."},
    // Generation.
    {Group::kGeneration, "gendata", "",
     "Generates data from the current model into the generated set: at the experimental points "
     "when there are any, else over the generation range."},
    {Group::kGeneration, "genpoint", "wvl=, ang=, type=",
     "Computes one point of data type type= (E by default) from the model and replies it "
     "(\"GenPsi=, GenDelta=\", ...)."},
    {Group::kGeneration, "rangeset",
     "wvlstart=, wvlend=, wvlby=, angstart=, angend=, angby=", "Sets the generation range."},
    {Group::kGeneration, "gencopytoexp copygentoexp", "n",
     "Copies the generated data into the experimental set (n = 2: after its points)."},
    // Fit.
    {Group::kFit, "fitnormal",
     "singularhandling=", "Fits the fit parameters to the experimental data."},
    {Group::kFit, "fitextended fitxform", "singularhandling=", "As `fitnormal`, the extended fit."},
    {Group::kFit, "fitptbypt", "shortwvl",
     "Fits the fit parameters at each wavelength in turn (dynamic data: each time slice) and "
     "keeps every result in the point-by-point store."},
    {Group::kFit, "fitlastpoint", "", "Fits the last time slice of dynamic data."},
    {Group::kFit, "fitglobal", "parm[n], ..., iter=",
     "Fits from a grid of start values (n for each named fit parameter) and keeps the best."},
    {Group::kFit, "fitparms", "thick.1, n.2[min max step], rate.1[#0*2], angle1, option, ...",
     "Sets the fit parameters (name.layer, -model; a coupling #entry*factor or #entry+offset)."},
    {Group::kFit, "listparms", "", "Replies the number of fit parameters and their names."},
    {Group::kFit, "setparmbounds", "min max, ...",
     "Sets the fit parameters' bounds and starts each in the middle."},
    {Group::kFit, "setparmvalues", "value, ...", "Sets the fit parameters' values, in order."},
    {Group::kFit, "fitget", "format=, lines, errorbars, label=parm, label=errorbar[parm], mse",
     "Replies the fit's final results, or the values asked for."},
    {Group::kFit, "fitgetlog", "format=, lines, errorbars, label=parm, mse",
     "As `fitget`, and writes the results to the log."},
    {Group::kFit, "fitcopy", "",
     "Puts the fit's final results on the clipboard, as from the menu."},
    {Group::kFit, "correlationmatrix", "file=name.txt, values, errorbars",
     "Writes the fit's correlation matrix to a file."},
    {Group::kFit, "msesurface", "",
     "Maps the MSE over the first one or two fit parameters (their grid counts, about their "
     "values) into the generated data set; the values stay as they were."},
    {Group::kFit, "calcmse", "",
     "Replies the MSE of the model against the experimental data (\"mse=\", \"ndata=\", \"nfit=\") "
     "and the time taken."},
    {Group::kFit, "fitdefaults",
     "minmse=, chgmse=, maxiter=, fitincr=, fitweight=, reflweight=, transweight=, graphfit, "
     "singularhandling=",
     "Sets the fit's defaults."},
    // Graphs.
    {Group::kGraphs, "graphdata", "0 to 8", "Chooses the class of data the graph shows."},
    {Group::kGraphs, "graphtype", "n", "Chooses the quantity the graph plots."},
    {Group::kGraphs, "graphstyle", "", "Makes the graph two-dimensional."},
    {Group::kGraphs, "graphformat",
     "title=, xlabel=, ylabel=, y2label=, xgrid=, ygrid=, xlogscale=, ylogscale=, xautoscale=, "
     "yautoscale=, "
     "legendx=, legendy=, lineweight=, ...",
     "Sets the graph's titles, grid, scales, legend and lines."},
    {Group::kGraphs, "graphtitle", "text", "Sets the graph's title (as written)."},
    {Group::kGraphs, "graphxlabel graphxaxistitle", "text", "Sets the x axis title."},
    {Group::kGraphs, "graphylabel graphy1label graphyaxistitle", "text",
     "Sets the left y axis title."},
    {Group::kGraphs, "graphy2label graphy2axistitle", "text", "Sets the right y axis title."},
    {Group::kGraphs, "graphcopy",
     "width=, shiftkey=, fulltensor=, subtensor=, graphdata=, graphtype=, symbolmode=, graphwnd=, "
     "...",
     "Copies the graph to the clipboard as a picture width= cm wide (10 by default) and 0.6 of "
     "that "
     "high; graphwnd= draws it into one of the program's windows instead."},
    {Group::kGraphs, "graphsetupsave", "file",
     "Saves the graph's setup (the sections chosen by `graphsetupflags`) to the file."},
    {Group::kGraphs, "graphsetupapply", "file",
     "Applies the chosen sections of a saved graph setup."},
    {Group::kGraphs, "graphsetupflags", "defaults=, classtype=, style=, titles=, scaling=, legend=",
     "Chooses the sections that `graphsetupsave` writes and `graphsetupapply` applies (1 or 0)."},
    {Group::kGraphs, "graphasciiclip", "n",
     "Puts the graph's data on the clipboard as text: layout 1 to 3, 4 to 6 with headers, 7 the "
     "statistics."},
    {Group::kGraphs, "graphzerosclip",
     "minslope=, sgnslope=", "Puts the curves' zero crossings on the clipboard."},
    {Group::kGraphs, "graphstatscopy", "", "Puts the curves' statistics on the clipboard."},
    // Reports.
    {Group::kReports, "rtfcreate", "file=, font=, fontsize=, canclose=, logmode=, appendmode=",
     "Opens a report window; replies \"rtf_id=, filename=, rtf_cur=\"."},
    {Group::kReports, "rtfddeoff", "n or off=",
     "1 (or no argument) refuses new report windows to commands, 0 allows them; replies \"OK "
     "rtfddeoff=\"."},
    {Group::kReports, "rtfrelease",
     "n or rtf_id=", "Lets go of a report window the user may close; it stays open for the user."},
    {Group::kReports, "rtfclose",
     "n or rtf_id=", "Saves a report window under its file name and closes it."},
    {Group::kReports, "rtfpick", "n or rtf_id=",
     "Makes a report window current; replies its \"rtf_id=, filename=\" and \"rtf_cur=\"."},
    {Group::kReports, "rtfsave", "file=name, or name",
     "Writes the report to the file (\".rtf\" added when the name lacks it), else under its own "
     "name."},
    {Group::kReports, "rtfclear", "", "Empties the report."},
    {Group::kReports, "rtfhide", "", "Hides the report window."},
    {Group::kReports, "rtfmaximize", "", "Maximizes the report window."},
    {Group::kReports, "rtfshow", "", "Shows the report window."},
    {Group::kReports, "rtfappendmode", "", "Text goes to the report's end."},
    {Group::kReports, "rtfinsertmode", "", "Text goes where the caret is."},
    {Group::kReports, "rtfend", "", "Moves the caret to the report's end."},
    {Group::kReports, "rtftop", "", "Moves the caret to the report's start."},
    {Group::kReports, "rtfpage", "", "Inserts a page break."},
    {Group::kReports, "rtftext", "text", "Inserts the text as written."},
    {Group::kReports, "rtftextnl", "text", "Inserts the text and a line end."},
    {Group::kReports, "rtfnl", "n or num=", "Inserts n line ends (one by default)."},
    {Group::kReports, "rtftab", "n or num=", "Inserts n tabs (one by default)."},
    {Group::kReports, "rtftime", "", "Inserts the date and time; replies \"OK, \" and them."},
    {Group::kReports, "rtffont", "name, size", "Sets the font and its size in points."},
    {Group::kReports, "rtfnormal", "", "Plain text from here."},
    {Group::kReports, "rtfbold", "", "Bold text from here."},
    {Group::kReports, "rtfitalic", "", "Italic text from here."},
    {Group::kReports, "rtfunderline", "", "Underlined text from here."},
    {Group::kReports, "rtfsuper", "", "Superscript text from here."},
    {Group::kReports, "rtfsub", "", "Subscript text from here."},
    {Group::kReports, "rtfleft", "", "Aligns the paragraph left."},
    {Group::kReports, "rtfright", "", "Aligns the paragraph right."},
    {Group::kReports, "rtfcenter", "", "Centres the paragraph."},
    {Group::kReports, "rtfmargins",
     "left, right or left=, right=, top=, bottom=", "Sets the page margins (cm)."},
    {Group::kReports, "rtfnewtable",
     "rows, cols or rows=, cols=", "Inserts a table (2 columns by default)."},
    {Group::kReports, "rtftablewidth", "width=", "Sets the table width (cm; 5 when negative)."},
    {Group::kReports, "rtftable", "tab, row, col or tab=, row=, col=",
     "Puts the caret into a cell of a table (all counted from 1)."},
    {Group::kReports, "rtftable1 rtftable2 rtftable3 rtftable4 rtftable5",
     "row, col or row=, col=", "As `rtftable` for table 1 to 5."},
    {Group::kReports, "rtfmod", "", "Inserts the model's picture."},
    {Group::kReports, "rtfgraph", "", "Inserts a picture of the graph, 10 cm wide."},
    {Group::kReports, "rtffit", "", "Inserts the fit's final results, and replies them."},
    // Program and flow.
    {Group::kProgram, "#if", "a=b",
     "Runs the lines up to `#Else` or `#EndIf` when the condition holds (=, <>, <, <=, >, >=)."},
    {Group::kProgram, "#else", "", "Starts the lines run when the `#if` is false."},
    {Group::kProgram, "#endif", "", "Ends an `#if`."},
    {Group::kProgram, "goto", "name", "Continues at `Label(name)`."},
    {Group::kProgram, "label", "name", "A place `goto` jumps to."},
    {Group::kProgram, "let", "name=value",
     "Sets a variable; `{name}` in later lines of the same command text is its value."},
    {Group::kProgram, "setvars", "name=value, ...",
     "Replaces the command text's variables by the ones given."},
    {Group::kProgram, "showvars", "", "Replies the variables: \"name=value, ...\"."},
    {Group::kProgram, "input", "name=prompt", "Asks the user for a variable's value."},
    {Group::kProgram, "message", "text", "Replies the text."},
    {Group::kProgram, "msgbox", "text",
     "Shows the text in a message box titled \"ZOLTA Message\"."},
    {Group::kProgram, "delay doddle", "ms", "Waits the given milliseconds."},
    {Group::kProgram, "; ' //", "", "A comment: replies the keyword and its arguments."},
    {Group::kProgram, "exit", "", "Ends the program."},
    {Group::kProgram, "logfile", "text",
     "Writes the text to the log; replies the time and the text."},
    {Group::kProgram, "dlogfile", "text",
     "Writes the text to the diagnostic log; replies the time and the text."},
    {Group::kProgram, "spy3file", "text", "Replies the time and the text."},
    {Group::kProgram, "tickget", "", "Replies \"OK tick=\" and the millisecond tick count."},
    {Group::kProgram, "getversion", "query, info",
     "Replies the version number (with `query` or `info` also its text)."},
    {Group::kProgram, "window",
     "exp, gen, graph, fit, model, hard; maximize, minimize, restore, hide, reset, size=x,y,w,h",
     "Arranges a child window (the main window when none is named)."},
    {Group::kProgram, "menudisable", "", "Removes the main window's menu bar."},
    {Group::kProgram, "menuenable", "", "Gives the menu bar back."},
    {Group::kProgram, "killzolta", "1 or 2", "Ends the program at once (2: with status 0)."},
    {Group::kProgram, "gpftest", "", "Does nothing."},
    // Instrument.
    {Group::kInstrument, "hardinfo", "",
     "Replies the instrument's state as key=value pairs (\"$sysinit=0, $syscal=0\" before it is "
     "set up)."},
    {Group::kInstrument, "getdebugstuff", "",
     "Replies what a diagnosis needs, at most 28,000 characters: the version texts (no paths), "
     "the version ranges, the diagnostic switches, the detailed status and the keys of "
     "hardware.cnf's sections Hardware, version, firmware, Motors and Simulation (keys named "
     "like passwords or tokens left out); never the whole file nor the logs. Each section "
     "ends with a row of stars. The menu's Debug Clip copies the whole report locally."},
    {Group::kInstrument, "loghardwarecnf", "",
     "Copies hardware.cnf into the local current.log; nothing is sent back."},
    {Group::kInstrument, "hardstatus", "",
     "Replies \"Init=, Cal=\": whether the instrument is set up and calibrated."},
    {Group::kInstrument, "hardcal", "type=-1, notcal=, callist=, ps=, asuv=, ...",
     "Sets stored calibration constants (`type=-1`; `notcal=0` declares the system "
     "calibrated); types 0, 1, 8, 9, 11, 13, 15, 18 and 40 to 43 measure the calibration "
     "pattern and fit the instrument's constants (`revs=`, `pts=`, `span=`, `det=`, "
     "`wvl1=`, `nopolhome`, `fitwap`, `fitj`, `eadd`, `savefile=`, `fitwindows=` or "
     "`havewindows=` (the window-calibration level: 0 no windows, above 100 the "
     "multi-wavelength window fit, 102 to 116), `winfitmode=` (the windows' fit mode and "
     "which window to recalibrate), "
     "`fitdeloffsets=` (the window terms against the sample model in slot 0 once every "
     "point is in), ...), "
     "replying \"MSE=..., Ps=...\" and keeping accepted constants in hardware.cnf; types 21 "
     "to 23 and 1001 to 1015 measure the detector gain ratios (`revs=`); types 200 to 232 "
     "run the detector channels' equalisation calibration (`revs=`, `pts=`, `afit=`, "
     "`dfit=`, `checkonly=`, `openfile=`, `savefile=`, ...), writing what its fits find to "
     "hardware.cnf; types 400 to 420 refit stored calibration data, 500 writes the "
     "equalisation table, 600 to 699 test the monochromator's sensors and 700 to 702 map "
     "the goniometer's sensors (`lowerlimit=`, `upperlimit=`, `step=`). On the multichannel "
     "instrument a `hardcal` with no option but `ang=` or `aoi=` (0 to 90) runs the "
     "instrument's calibration: 20 polarizer positions over 90 degrees at that angle and "
     "the fit."},
    {Group::kInstrument, "druxbackground", "N",
     "Measures the background with the light shut off over N revolutions and keeps it for "
     "later acquisitions of the same configuration; replies the main and second harmonics' "
     "terms \"q0=..., q2=..., r=\". A failed reading keeps the previous terms."},
    {Group::kInstrument, "hardalign",
     "mode=, fast=, pol=, alignpol=, slit=, filter=, alignfilter1..4=, domap=, mapmin1=, "
     "mapmax1=, mapmin2=, mapmax2=, mapstep=",
     "Aligns the sample's tilt on the quad detector and replies OK; an overloaded detector "
     "steps through the alignment filters, then closes the slit; \"domap=1\" records the quad "
     "map over the tilt grid as data instead. Options that are no numbers are refused before "
     "anything moves."},
    {Group::kInstrument, "hardzalign",
     "mode=, fast=, wvl=, aoi=, dl_align=, fastcntmax=, fastrange=, domap=, mapmin=, mapmax=, "
     "mapstep=, maprevs=",
     "Finds the sample's height with the Z stage (the main detector's plateau) and replies "
     "OK; \"fast=1\" searches around the stored height, \"domap=1\" records the signal over "
     "the heights as data instead. Options that are no numbers are refused before anything "
     "moves."},
    {Group::kInstrument, "flowcontrolset", "<state>",
     "Sets the load lock's purge valves to one of their states (a whole number from 0 to "
     "49)."},
    {Group::kInstrument, "loadlockload",
     "doalign=0|1, ddedoalign=, nohome, nohome=; multichannel: closeonly=, openonly=, "
     "loadpos=, report",
     "Loads a sample through the load lock: unload position, the lid's questions, the purge; "
     "the reply tells how the procedure ended. Without a load lock the stages go to their load "
     "positions for the sample to be mounted (nohome: the Z stage is not homed first). The "
     "multichannel family's door latch unlocks only for a client the command port admits."},
    {Group::kInstrument, "loadlockunload", "multichannel: loadpos=, report",
     "Brings the sample stage to the load lock's unload position with the valves safe; "
     "without a load lock, to the load positions for the sample to be removed."},
    {Group::kInstrument, "hardsignal", "revs=, noisetime=, maxpts=, gain=, parsing=, ...",
     "The live signal display: without a time or count limit one measurement, replying Psi, "
     "Delta, their bars and the detector values (\"Overloaded: \" first when the detector "
     "overloaded); with `noisetime=` (seconds) or `maxpts=` a noise test replying the last "
     "result and six lines of the run's statistics; a negative `noisetime=` records each "
     "measurement's harmonics into the current data set, four points each; "
     "`druxsignal_useb=0` hands the next `hardsignal` to the classic display (`spectrum=` its "
     "spectrum page, `druxsignal_speed=` its speed test). Options that are no numbers or out "
     "of range are refused before the hardware starts. `burst=n` (3 with `burst` alone) "
     "first makes n acquisitions back to back and logs their timing and buffer use to "
     "diagnose.log; `noiseoff`, `noiseon` switch the offline simulation's noise. Multichannel "
     "family: `fouriernoise=n` (`corskip=`, `polmove=`, `pol=`, `unnormalized`, `extendedinfo`, "
     "`savefile=` a bare name in the output folder) replies the noise statistics of n "
     "measurements and the fitted noise profile; `nlcorrect` (`manual`, `gainnum=`, `2nddc`) "
     "measures the dark (the shutter closed, or the user asked to block the beam) and four "
     "signal levels and fits the detector's nonlinearity, `readfile` fits the samples of the "
     "program folder's nl.txt instead; `rawdata=` (3) replies the "
     "raw samples of a revolution (`clipdata`, `clipdata2`: on the clipboard); `stopmotor` "
     "stops the rotating element."},
    {Group::kInstrument, "translatorscan",
     "xstart=, xend=, xby=, ystart=, ..., mapxy=, maprt=, angstart=, ..., type=",
     "The multichannel instrument's spectra at every point of the translator's X-Y grid "
     "(`rstart=`, `tstart=`, ... and `maprt=1`: R-Theta) into the current data set, each "
     "point stamped with its position; a step of 0 gives one row or column."},
    {Group::kInstrument, "spectroscan", "wvlstart=, wvlend=, wvlby=, angstart=, ..., savefile=",
     "Measures Psi and Delta over wavelengths and angles into the current data set "
     "(after a calibration); `savefile=` saves it as it grows. `recordveltrin=1` asks "
     "for the automatic retarder's two further (Psi, Delta) pairs beside each point "
     "(recorded as sample type 1, Psi negated); no reduction gives them yet, so the "
     "points are recorded alone. `hardcancel` stops it. A value that is not finite, an "
     "angle outside the safe range, a polarizer "
     "beyond -360 to 360 or more points than the data set holds is refused before "
     "the hardware starts and changes no setting; points whose reduction fails are "
     "not recorded and the reply ends \", N of M points not measured ...\"."},
    {Group::kInstrument, "dynoscan", "maxcycles=, maxtime=, wvlstart=, ..., savefile=",
     "Measures time-stamped cycles over wavelengths and angles until a limit or "
     "`hardcancel`; replies \"Scan finished after N cycles\" at a limit. Its "
     "arguments are checked as `spectroscan`'s, and `mincycletime=` lies in 0 to "
     "86400 seconds. On the multichannel instrument it starts the dynamic acquisition "
     "instead and replies at once: one spectrum per time point (`revs=`, `acqtime=`, "
     "`kills=`, `period=`, `highaccuracy`, `pol=`, `aoi=`, `channels[list]`), "
     "`saveincr=1` saves to temp.bdt as it grows, `report` publishes \"Time=..., "
     "SysClk=...\" on the status line after each; `fit` fits the model's fit "
     "parameters to each time point (\"No fit parameters defined\" without any), the "
     "report then adding the MSE and each parameter with its 90 % bar, and a failed "
     "fit publishes \"Error: Model Fit Error\" and fits no more; `vibetest1` records the "
     "squared harmonic moduli instead of Psi and Delta; while it runs `end` ends it (its "
     "reply says how the run ended), `dcoffset` corrects the dark offsets between "
     "two time points, other options change the running loop; `single` measures "
     "one spectrum."},
    {Group::kInstrument, "glowbar", "savefile=, revs=, mincycletime=, resettime=",
     "Monitors a glowbar supply on the detector multiplexer inputs 0 to 7 until `hardcancel`: "
     "each cycle records every input's raw values (wavelength 5000 + input, not enabled) and "
     "for each odd input the pair of the voltage below it and its current (4000 + input: power, "
     "current, voltage, resistance, 10 ohms at or below 0.05 A) with [Glowbar] `scaling`, in "
     "minutes from a time origin kept in hardware.cnf across runs (`resettime=1` starts a new "
     "one), and saves the set to `savefile=`'s name numbered \"_<seconds>_<n>\" (checked as "
     "`spectroscan`'s). `revs=` per reading (15), `mincycletime=` seconds per cycle (60)."},
    {Group::kInstrument, "movefilter",
     "N | x=, f=, filter= | home, homeconst= | mapwvl=, npts=, "
     "revs=, turns=",
     "Moves the monochromator's filter wheel to position N (`x=`, `f=` or `filter=`), or with "
     "`home` homes it (`homeconst=` sets and stores the steps from the home sensor to position "
     "0), or with `mapwvl=` above 500 maps the signal at that wavelength over `turns=` turns "
     "(1) of `npts=` points (73) of `revs=` revolutions (5), counted in motor steps from the "
     "bare home sensor, into the experimental set; the wheel is homed again afterwards."},
    {Group::kInstrument, "r&tscan", "baseline, type=, wvlstart=, ..., angstart=, ..., savefile=",
     "Measures reflection or transmission intensities as ratios to a baseline: with "
     "`baseline` the baseline of R&T type `type=` (1 to 40) alone, which is kept; without it "
     "the data against the kept baseline (\"Error: No baseline data\" when there is none, "
     "or after the calibrated state changed). A negative `type=` only stores the settings "
     "(\"OK, RT parmameters entered.\"). `savefile=` and `opensettings=` are checked as "
     "`spectroscan`'s; `hardcancel` stops it. A run that lost points answers the message the "
     "menu shows in its box as its error instead of OK: overloaded points (\"Error: The "
     "detector was overloaded for one or more data points\"), wavelengths too dim for the "
     "baseline (\"Error: There was insufficient intensity at one or more wavelengths (these "
     "wavelengths were discarded from the baseline scan)\"), or angles beyond the safety "
     "limits (\"Error: %d baseline points were skipped ...\", \"Error: %d data points were "
     "skipped ...\")."},
    {Group::kInstrument, "scriptrecord", "start, append, file=, end",
     "Records the link's frames to the file (`start` or `append`); `end` stops."},
    {Group::kInstrument, "byteset setbyte", "addr=, val=",
     "Writes a byte to a digital I/O port of the controller; replies \"set "
     "addr=...\"; an address beyond 0xFFFF, a value beyond a 16-bit word or a value that is "
     "not a whole number is refused."},
    {Group::kInstrument, "byteget getbyte", "addr=",
     "Reads a byte from a digital I/O port of the controller; replies \"get addr=... -> ...\"."},
    {Group::kInstrument, "lcd_print", "text", "Shows the text on the controller's display."},
    {Group::kInstrument, "moveaoi",
     "angle | home | movetopark[=n] | homechange, posnew1=, posnew2=",
     "Moves the angle base to the angle of incidence (degrees), homes or parks it; "
     "an angle outside the goniometer's safe range is refused with the range and "
     "nothing sent; a refusal or failure replies \"Error: ...\"."},
    {Group::kInstrument, "movedualbeam movebeamsplitter",
     "x=, y= | home | lastalign | backlash= | loghome",
     "Moves the beam splitter within its range (homes it first with `home`); replies \" X=...\"; "
     "a beam splitter not registered or whose position is not known replies why and does not "
     "move."},
    {Group::kInstrument, "movemonosource", "x=, y= | home | lastalign | backlash= | loghome",
     "Moves the first source stage within its range, as `movedualbeam`."},
    {Group::kInstrument, "movequadmotor movequad",
     "q=, x=, y= | home | shimback | shimforward | lastalign | backlash= | loghome",
     "Moves the quad-detector stage within its range, or out of (`shimback`) or into "
     "(`shimforward`) the beam; replies \" Q=...\"; a stage not registered or whose position "
     "is not known replies why and does not move."},
    {Group::kInstrument, "movetranslator movetrans",
     "x=, y= | r=, t= | home | setrange | ismovesafe | movetopark[=n] ... "
     "movetosampleholderuninstall[=n] | backlash= | loghome | info",
     "Moves the sample translator to x, y (cm, each keeping its value when absent) or, with "
     "neither, to r, t (polar); replies \", X=..., Y=...\" (an r-theta stage adds \", R=..., "
     "T=...\"); homes it, finds its limits or goes to a stored position; a target outside the "
     "travel window, a position not known (no stored record, or the link lost) or a value that "
     "is not a finite number is refused and nothing moves."},
    {Group::kInstrument, "movezstage",
     "z= | x=, y= | lastalign | home | findrange | setrange= | shimback | shimforward | "
     "query[=n] | loghome",
     "Moves the Z stage to z (mm, clamped into its allowed range), to its last alignment "
     "position, into (`shimforward`) or out of (`shimback`) the beam, homes it, finds its "
     "range or searches its limits (`setrange=`, written to hardware.cnf); replies \", Z=..., "
     "mode=..., initflag=...\" (`query=1` the sample-Z values, "
     "`query=2` adds the motor's settings); a position not known (no valid record, a failed move "
     "or the link lost) refuses every move until a home, and a value that is not a finite number "
     "is refused with nothing moved."},
    {Group::kInstrument, "movetilter",
     "x=, y= | lastalign | home | findrange | xnow=, ynow= | query[=n] | loghome",
     "Moves the sample tilt stage to x, y in sample coordinates (turned into the motor axes by "
     "the stage's rotation, clamped into its ranges), homes it or measures its travel above the "
     "home switches (`findrange`); replies \", X=..., Y=...\" "
     "(`query=1` the stage's settings and rotation); a position not known refuses every move "
     "until a home, and a value that is not a finite number is refused with nothing moved."},
    {Group::kInstrument, "systemstatesave", "n",
     "Saves measurement state n (0 to 4) of the angle base; anything else replies "
     "\"Error: Incorrect Parameters!\"."},
    {Group::kInstrument, "systemstaterestore", "n",
     "Restores measurement state n (0 to 4) of the angle base, its angle and revolutions; "
     "anything else replies \"Error: Incorrect Parameters!\"."},
    {Group::kInstrument, "kbmovecodes", "stage=",
     "Replies the key codes of a stage's keyboard jog (`stage=translator` or `trans`: \" "
     "DefUpKey=38, DefDownKey=40, ..., KBModeKey2=0\"; `stage=zstage`: Left and Right, the "
     "alternates \".\" and \",\"; `stage=tilter`: the arrow keys); an unknown stage is an error "
     "naming it."},
    {Group::kInstrument, "joystickmove", "",
     "Opens the translator move dialog (typed moves, home, jogs by arrow keys, joystick and "
     "arrow buttons, offset mode, stored positions); replies \"no joystick\" when no "
     "[JoyStick] section configures it."},
    {Group::kInstrument, "hemishellmove",
     "axis=, home | pos=, templimit= | set= | setrange | posonly",
     "Homes, moves, re-zeroes or ranges one hemispherical-shell axis (1 to 4); replies its "
     "position, limit range and result (`posonly`: the position only); `templimit=` moves with "
     "that input as both limits and puts the configured ones back however the move ends."},
    {Group::kInstrument, "counterset",
     "off0=, off1=, off2a=, off2=, off2b=, ctr0=, ctr1=, ctr2a=, ctr2=, ctr2b=, steps=, delay=",
     "Shifts (`off...`) or sets (`ctr...`, after the shifts) the three ramp-motor counters (of "
     "the multichannel family: its three timing counters) and "
     "replies the new and the configured values; a counter the controller does not accept keeps "
     "its value and the reply is \"Error: ...\"."},
    {Group::kInstrument, "acquirescandata", "revs=",
     "Multichannel family, multi-revolution path: one acquisition of `revs=` revolutions (at "
     "least 1) on the controller; replies \"GainSetting=...,GainValue=...,nrevs=...\"."},
    {Group::kInstrument, "sendscandata", "file=, scannum=<n>|all",
     "Writes the block sums of the last `acquirescandata` (one block, or all) as comma-separated "
     "text to `file=`, a bare name in the output folder (a path is refused); replies "
     "\"ScanNum=...\" for one block; a block the controller reports as failed writes nothing "
     "and replies \"Error: ...\"."},
    {Group::kInstrument, "tqqmultirevtest",
     "revs=|rvs=, reps=|repeats=, report=|reportflags=, graph=|graphflags=, zones=, path=, "
     "name=, comment=, pol=, pol1=, pol1a=, pol1b=, pol2=, pol2a=, pol2b=",
     "Multichannel family, multi-revolution path: the noise test. Measures `reps=` times at one "
     "or two polarizer zones, then writes the statistics the `report=` mask asks for (raw "
     "readings, Fourier coefficients, psi/delta, fitted parameters) as data files "
     "\"<name>_<stem><suffix>.dat\" in the folder `path=` of the output folder; `path=` and "
     "`name=` are bare names (anything else is refused); `graph=` loads pairs of them into data "
     "sets 0 and 1; the wheel angles go to diagnose.log. A lost link replies \"Error: ...\" "
     "and keeps the files written."},
    {Group::kInstrument, "movemono", "wavelength",
     "Sets the monochromator to the wavelength (in the current unit): grating, filter and "
     "detector follow; a refusal or failure replies \"Error: ...\" and leaves the wavelength."},
    {Group::kInstrument, "moveretarder movecomp",
     "home | null | x=, y= | lash=, lash2= | grain, grainsize=, grainoffset= | info",
     "Moves the automatic retarder's two axes to the tilts `x=`, `y=` (degrees from their "
     "offsets, -20 to 20, else refused and nothing sent), homes it on its switches (`home`) or "
     "moves it to its default position (`null`); replies \", X=..., Y=... (steps, steps)\"."},
    {Group::kInstrument, "stokesvectorset", "pol=, ret=, sv2=, sv3=, sv4=",
     "Moves polarizer and automatic retarder so that the light reaching the sample has the "
     "Stokes vector (1, cos 2p cos r, sin 2p cos r, sin r) of `pol=` (default 90) and `ret=` "
     "(default 0; ignored without a retarder), `sv2=` to `sv4=` replacing its components; "
     "replies the target and the vector the model gives at the positions reached."},
    {Group::kInstrument, "monocal", "command=graphtest1 | graphtest2 | logclose | meastest1",
     "Monochromator calibration tests: the calibration graphs' test curves, closing the "
     "calibration log, and a turret-offset measurement on a double monochromator at the current "
     "wavelength (zero order on a stepping drive), which replies \"monocal meastest1 OK\" or "
     "why it could not run; a command text over 100 characters is refused."},
    {Group::kInstrument, "psginfo", "",
     "The generator's calibration report: Ps and the polarizer terms, the analyser pairs of "
     "detectors 0 and 1, the equalisation pair and divergence at the current wavelength, the "
     "window effects."},
    {Group::kInstrument, "compinfo", "",
     "The automatic retarder's calibration report: offsets and grain, K terms, tilt and "
     "misalignment terms, dispersion terms, the four offset sets and per-state lists."},
    {Group::kInstrument, "usersetget",
     "user1x=, user2x=, user1off=, user2off=, user1graphname=, user2graphname=, info",
     "Sets the user channels' raw values, off switches and graph names (every value checked "
     "first: one that is no number is refused and nothing changes), measures both and replies "
     "\" user1now=, user2now=\" (with the availabilities while the link is usable; `info`: both "
     "channels' information texts)."},
    {Group::kInstrument, "movepol",
     "position | home | grain, grainsize=, grainoffset= | lash= | hometest=, "
     "testrange= | info | stokes",
     "Moves the polarizer to the position (degrees from its offset, -360 to 360, "
     "else refused and nothing sent) or homes it (`hometest`: maps its home "
     "switch); replies \", Pol=...\" (`stokes`: with the wavelength, the angle of "
     "incidence, the retarder axes and the current point's parameter sets)."},
    {Group::kInstrument, "slitwidth",
     "width | entrance=, entranceslit=, slit1=, slit=, slits=, "
     "middle=, middleslit=, slit2=",
     "Sets the monochromator's entrance slit (and with its keys the middle slit), held to the "
     "slit limits."},
    {Group::kInstrument, "wvlcalibratedde", "grating=, turret=, angwl=, wvl1=, ang1=, wvl2=, ang2=",
     "Edits one calibration entry of the monochromator's gratings and saves it; a "
     "grating or turret it lacks, an angle beyond -90 to 90 degrees or a wavelength "
     "beyond 0 to 1000000 Angstrom is refused and stores nothing (the DK242 writes the "
     "turret offset or the calibration wavelength into its memory)."},
    {Group::kInstrument, "monoinfo",
     "detswitchvuv=, detswitchir=, detswitchexir=, gratingswitchNM=, curgrating=",
     "Replies the monochromator's status text (model, wavelength, grating, turret angles, "
     "steps and slits, limits) after its settings; \"Hardware Not Initialized\" before "
     "the initialisation."},
    {Group::kInstrument, "mononame", "", "Replies the monochromator model's name."},
    {Group::kInstrument, "monocalinfo", "grating=, turret=",
     "Replies one calibration entry (grating and turret held to those there are)."},
    {Group::kInstrument, "slitcalibratedde", "",
     "Replies that no monochromator model calibrates its slits remotely."},
    {Group::kInstrument, "movewvldde",
     "wvl=, grating=, filter=, useauxrtdet, userefrtdet, useauxmaindet, validate=, diagnose=",
     "Drives the monochromator to the wavelength on the current (or given) grating, approaching "
     "from below by the backlash, then the detector group and the filter; replies the status "
     "text; a value that is not a plain number is refused and nothing moves."},
    {Group::kInstrument, "moveturretdde",
     "home, backlash=, turret2lag=, ang1=, ang2= | angjog1=, angjog2= | step1=, step2= | "
     "stepjog1=, stepjog2= | wvl1=, wvl2= | wvljog1=, wvljog2=",
     "Moves the monochromator's turrets by angle, step or wavelength (single steps in stepping "
     "mode); replies the status text; a value that is not a plain number is refused and "
     "nothing moves."},
    {Group::kInstrument, "moveslitdde",
     "home, slit1=, slit2=", "Homes or sets the monochromator's slits; replies the status text."},
    {Group::kInstrument, "memdump", "",
     "Replies the 64 words of the DK242's memory as \"mem#N=V, \"."},
    {Group::kInstrument, "memwrite", "address=, value=",
     "Writes one word of the DK242's memory (address 3 to 64, value 0 to 65535; the old "
     "value logged first, the word read back); anything else is refused and nothing written."},
    {Group::kInstrument, "moveshutter",
     "shutterw= | shutterwhome=, shutterwfpos=, shutterwang=, enable=, stepconvert=, "
     "startdelay=, rampfactor=, rampsize=, backlash=, switchcount=, fhomepos=, "
     "defaultstartpos=, defaultopenpos=, defaultclosepos=, defaultexitpos=",
     "Opens or closes the shutter wheel, or homes, positions and sets it up; replies its "
     "status text; a bad setting is refused and changes nothing (the three shutters, "
     "\"shutter0=\" to \"shutter2=\" and \"all=\", are not available yet)."},
    {Group::kInstrument, "sensormap", "type=, lowerlimit=, upperlimit=, step=, nohome",
     "Maps the goniometer's home and limit inputs over an angle range (type 700 both axes, 701 "
     "the sample, 702 the detector) into the log."},
    {Group::kInstrument, "hardinit", "conditional, warm, nofail, computerspeed=, rcae=",
     "Initialises the instrument (`conditional`: only when it is not initialised); replies "
     "\"Error: \" with the status text when it is left not initialised."},
    {Group::kInstrument, "setbit setbitvalue bitset", "bit=, val=, realtimemode",
     "Writes an output bit of the controller (or a soft switch, 1000 and up); a bit "
     "beyond 32767, a value other than 0 or 1 or one that is not a whole number is "
     "refused."},
    {Group::kInstrument, "getbit getbitvalue bitget",
     "bit=", "Replies the state of an input bit, \"1\" or \"0\"."},
    {Group::kInstrument, "portdump", "",
     "Replies the input bits 0 to 79, sixteen to a line in groups of eight."},
    {Group::kInstrument, "portdump2", "switchcount=",
     "Replies \"OK\" and the controller's 200 I/O bits (defined ones as 0 or 1, others \"_\"), "
     "sixteen to a line; the switch count is limited to 0 to 5."},
    {Group::kInstrument, "filesend sendfile", "sendfile=, copyto=, blocksize=",
     "Copies a local file to the controller (\"d:\\name\" or \"c:\\name\") in blocks checked by "
     "size and checksum; replies \"FileError=0, ...\" or \"FileError=1, ...\"."},
    {Group::kInstrument, "fileget getfile", "getfile=, copyto=, blocksize=",
     "Copies a controller file to a local file, which replaces the old one only once the "
     "controller's check agrees (a failure leaves no partial file)."},
    {Group::kInstrument, "firmwareupdate", "getversion, versionget",
     "Updates the controller's firmware from the program's update folder (images its manifest "
     "lists), always after a question at this computer; with a version flag it only replies "
     "\"hardver=..., boxtype=...\"."},
    {Group::kInstrument, "exeupdate", "init, getversion, versionget",
     "Copies a new controller program from the update folder and restarts the controller, after "
     "a question at this computer (`init`: the hardware initialisation follows)."},
    {Group::kInstrument, "io_cardtest", "addr1=, addr2=",
     "Tests two digital I/O cards wired port to port; replies \"Cards 'OK' ...\" or "
     "\"Cards 'NOT OK' ...\" with the report in io_cardtest.log."},
    {Group::kInstrument, "ad_cardtest", "addr1=, addr2=",
     "Tests an analog input card with a digital I/O card driving its test source; the report "
     "goes to ad_cardtest.log."},
    {Group::kInstrument, "dmalist", "ch0=, ch1=, ch2=, ch3=",
     "Configures the controller's DMA list (numbers outside 0 to 3 are sent as 0)."},
    {Group::kInstrument, "multipackettest", "modeflag=, pktsize=, numints=",
     "Asks the controller for a test packet of numbers, placed on the clipboard."},
    {Group::kInstrument, "remotedelay", "",
     "Lets the controller wait the given milliseconds; replies the time it took."},
    {Group::kInstrument, "remotequit", "",
     "Restarts the controller's program; the link is closed and the system not initialised."},
    {Group::kInstrument, "calccomputerspeed", "",
     "Replies the controller's timing count and the minutes it took (\"Simulation Mode\" "
     "offline)."},
    {Group::kInstrument, "cmostime", "dos, win, none",
     "Replies the controller's clock and this computer's, with the time correction chosen."},
};

// Keywords whose handler exists but answers "... is not available yet".
const std::set<std::string> kNotAvailable = {};

// Splits a text at white space. Leading, trailing and repeated blanks yield no empty words, and an
// empty text yields an empty vector. Both the keyword check and RenderTable take a row's aliases
// apart with this function, so what is checked is what is printed. For example "; ' //" becomes
// three keywords: the semicolon, the apostrophe and the double slash.
std::vector<std::string> Words(const char* text) {
  // The stream works on its own copy of the text, made through a std::string, which is why a null
  // pointer is not allowed here.
  std::istringstream in(text);
  std::vector<std::string> words;
  // The extraction is itself the loop condition. Reading the last word may already reach the end
  // of the text, yet it still succeeds and the word is kept; it is the next attempt, which finds
  // no characters, that ends the loop.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Prepares a text for a table cell by putting a backslash before each vertical bar. In GitHub's
// Markdown tables a bare bar ends the cell even inside a code span, so without this an argument
// list such as "doalign=0|1" would spill into the next column; it comes out as "doalign=0\|1".
// Other characters pass unchanged. The arguments and the description go through here; the keywords
// do not, as none of them holds a bar.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Adds just the backslash; the bar itself follows from the statement below, which runs for
    // every character. The result is thus longer than the input by one character for each bar.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Builds the text that belongs between the two README markers, markers excluded. The rows are
// gathered by group, sorted inside each group, and written as a bold heading with a table of its
// own. The result depends on nothing but the synopses and the titles, so repeated runs give the
// same bytes, which the exact comparison in the README test relies on. It begins with a line end
// and closes with an empty line, so that each marker keeps a line to itself.
std::string RenderTable() {
  // Holds pointers to the rows, not copies. They stay valid because the array of synopses lives as
  // long as the program. The ordered map is what puts the sections in enumerator order; a hashed
  // map would leave their order open and the README test could fail without any change to the
  // rows.
  std::map<Group, std::vector<const Synopsis*>> groups;
  // The loop variable has to be a reference: its address is stored, and with a copy every stored
  // pointer would refer to a variable that is gone after its turn of the loop. Indexing the map
  // creates the group's empty vector when its first row turns up.
  for (const Synopsis& s : kSynopses) groups[s.group].push_back(&s);
  std::string out;
  // The binding is a reference that is not const because the rows are sorted in place, inside the
  // map, before they are written.
  for (auto& [group, rows] : groups) {
    // Sorting here lets a new synopsis be added anywhere in the array without changing where it is
    // printed. std::sort may leave equal elements in either order, but two rows can only be equal
    // when they have the same keywords, and the other test reports such keywords as described
    // twice.
    std::sort(rows.begin(), rows.end(), [](const Synopsis* a, const Synopsis* b) {
      // One side is made a std::string so that characters are compared; two plain pointers would
      // compare addresses. The order is by character code, and a text that begins another one
      // comes first. So the program group starts with #else, #endif, #if and the semicolon row
      // before the rows that begin with letters, and among the reports rtftab comes before
      // rtftable, then the row of rtftable1 to rtftable5, then rtftablewidth, as a digit sorts
      // before a letter.
      return std::string(a->keywords) < b->keywords;
    });
    // The leading line end does two jobs. For the first group it finishes the line on which the
    // begin marker stands; for later groups it makes the empty line that closes the table before,
    // as Markdown would otherwise take the heading for one more row. The two line ends after the
    // heading set it apart from the table that follows. The title is turned into a std::string
    // because two character pointers cannot be added.
    out += "\n**" + std::string(GroupTitle(group)) + "**\n\n";
    // The column titles and the dashed line under them must have the same number of cells, or
    // Markdown does not see a table at all. A fourth column would need a change here as well as in
    // the row built below. The pair is written again for each group, since every section is a
    // separate table.
    out += "| Command | Arguments | What it does |\n|---|---|---|\n";
    for (const Synopsis* s : rows) {
      // Collects the row's first cell. Starting empty matters, because the loop below tells the
      // first keyword from the later ones by whether this string is still empty.
      std::string names;
      // Puts each alias into a code span of its own, with a comma and a blank before every one but
      // the first. A row with the keywords "loadenv envopen" thus shows two separate code words
      // divided by a comma, not one span holding both.
      for (const std::string& w : Words(s->keywords))
        names += (names.empty() ? "`" : ", `") + w + "`";
      // A command without arguments gets an empty cell. Quoting the empty text would put two
      // backquotes side by side, which Markdown shows as characters instead of as an empty code
      // span. Looking at the first character is enough to tell, since an empty literal still has
      // its closing zero to read. The escaping is done inside the quotes, because table bars count
      // there too.
      const std::string args = s->arguments[0] == '\0' ? "" : "`" + Cell(s->arguments) + "`";
      // Three cells and four plain bars make a row; other bars in the arguments or the description
      // have been escaped, so the count holds for every synopsis. For expdelete, which takes no
      // arguments, the middle cell comes out as two blanks between its bars.
      out += "| " + names + " | " + args + " | " + Cell(s->what) + " |\n";
    }
  }
  // The last row already ends its own line, so this line end adds an empty line before the end
  // marker. It belongs to the compared text: a README in which someone removed that empty line no
  // longer matches.
  return out + "\n";
}

// The markers are HTML comments, which a rendered README does not show. They must stand in the
// README exactly as spelt here, blanks included, because they are found by a plain text search,
// and the first occurrence counts. Quoting this marker in the README above the real table would
// therefore move the start of the compared text.
constexpr const char* kBegin = "<!-- commands: begin -->";
// Is searched for from the start of the README, not from behind the begin marker, so an earlier
// occurrence of this text would be the one found. Neither marker contains the other, so one search
// cannot hit the other's line.
constexpr const char* kEnd = "<!-- commands: end -->";

// Returns the whole file as one string with its bytes unchanged. A file that cannot be opened
// gives an empty string and no error of its own; the caller notices because the markers are then
// not found, and its message names the path.
std::string ReadFile(const std::string& path) {
  // Binary mode keeps the line ends as they are stored, so that positions in the string match the
  // file and a rewrite does not alter the parts outside the table. It also means that a README
  // stored with carriage returns differs from the rendered table, which ends its lines with a line
  // feed alone, already at the first compared line.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Copies everything the file buffer holds in one step. When there is nothing to copy, the string
  // stream is marked as failed, but its text is still the empty string, which is what the function
  // then returns.
  text << in.rdbuf();
  return text.str();
}

// Compares two collections of keywords in both directions: those the interpreter can run and those
// the rows describe. Both are gathered in full before anything is judged, and the failures are
// collected by name, so one run shows everything that has to be added, removed or joined. The
// README plays no part here; a row can pass this test while the README still lacks it.
TEST(CommandTableDoc, EveryWorkingKeywordHasOneSynopsisAndNoOther) {
  // Filled in through the pointer passed to the call below, and afterwards the bound of both loops
  // over the table. If it stayed at zero, no keyword would count as working and every described
  // keyword would be reported as unknown, so an empty table does not slip through.
  std::size_t count = 0;
  const DdeKeyword* table = DdeKeywordTable(&count);
  // The names that must have a synopsis. Entries without a handler stay out, and so do the names
  // listed in kNotAvailable, whose handlers merely answer that the command is not available. Being
  // a set, it holds a name once even if the table were to list it twice, and it yields the names
  // in sorted order for the messages.
  std::set<std::string> working;
  // The handler is tested first, so an entry without one is passed over before its name is looked
  // up. Such an entry may stay in the table without a synopsis; writing one for it makes the test
  // fail further down.
  for (std::size_t k = 0; k < count; ++k)
    if (table[k].handler != nullptr && kNotAvailable.count(table[k].name) == 0)
      working.insert(table[k].name);

  // Counts how often each keyword occurs over all rows, aliases included. Indexing the map creates
  // an entry with the value zero, which is then raised, so every entry has a count of at least
  // one. The row "fitextended fitxform" raises two entries to 1; a second row naming fitxform
  // would raise that one to 2. A word repeated inside a single row counts twice as well.
  std::map<std::string, int> described;
  for (const Synopsis& s : kSynopses)
    for (const std::string& w : Words(s.keywords)) ++described[w];

  // Each name found at fault is appended with a blank before it, so an empty string means that the
  // check passed, and a failure prints the whole list at once instead of stopping at the first
  // name.
  std::string missing, unknown, twice;
  // The direction from the interpreter to the rows: a command that was given a handler but no
  // synopsis is caught here. The lookup uses count and not indexing, because indexing would add
  // the keyword to the map with a count of zero and the loop below would then go through it as if
  // a row named it.
  for (const std::string& k : working)
    if (described.count(k) == 0) missing += " " + k;
  // The direction from the rows to the interpreter, and the check for repeats in the same pass.
  // The two conditions are independent, so a misspelt keyword that stands in two rows is listed in
  // both messages.
  for (const auto& [k, n] : described) {
    // Catches misspelt keywords and removed commands, and also keywords that are still in the
    // table but have no handler or are listed in kNotAvailable. Aliases are judged one by one:
    // when one alias of a row loses its handler, its name alone is reported, although the row's
    // other keywords are fine.
    if (working.count(k) == 0) unknown += " " + k;
    if (n > 1) twice += " " + k;
  }
  // These are expectations and not assertions, so a failure of one does not hide the other two.
  // That helps when a command is renamed, which typically shows up as one keyword without a
  // synopsis and one synopsis without a keyword.
  EXPECT_EQ(missing, "") << "keywords with a handler but no synopsis";
  EXPECT_EQ(unknown, "") << "synopses of keywords without a working handler";
  EXPECT_EQ(twice, "") << "keywords with more than one synopsis";
  // Keeps the exception list from going stale. A name may stay on it as long as the table has it
  // with a handler; once the entry or its handler is gone, the exception no longer exempts
  // anything. With the list empty the loop does nothing. When a listed command starts to work, it
  // has to be taken off the list and given a synopsis in the same change, as a synopsis for a
  // listed name counts as unknown.
  for (const std::string& k : kNotAvailable) {
    // Gathers over the whole table whether some entry has this name and a handler. Because the
    // result is joined with "or", a later entry that does not match cannot undo an earlier match.
    bool has_handler = false;
    for (std::size_t i = 0; i < count; ++i)
      has_handler = has_handler || (k == table[i].name && table[i].handler);
    // Checked once for each listed name, inside the loop, so that every outdated exception gets
    // its own message with its name.
    EXPECT_TRUE(has_handler)
        << k << ": no longer in the table with a handler; take it off kNotAvailable";
  }
}

// Runs in one of two modes that share their first half: find the markers and render the table.
// Then it either puts the table into the README and returns, or compares the two texts line by
// line. Both modes need the markers to be there already; writing never adds them. The other test
// does not have to pass first, so a table written from wrong synopses satisfies this test while
// the keyword check still fails.
TEST(CommandTableDoc, ReadmeHoldsTheRenderedTable) {
  const std::string path = zt::SourceDir() + "/README.md";
  // Not const, because write mode changes this string in place before storing it. In compare mode
  // it is left as it was read.
  std::string readme = ReadFile(path);
  // Position of the marker's first character, or npos when the text is not found. Both positions
  // refer to the README as it was read and lose their meaning once the string has been changed.
  const std::size_t begin = readme.find(kBegin);
  const std::size_t end = readme.find(kEnd);
  // An assertion that ends the test, since the arithmetic below cannot work with npos: adding the
  // marker's length to it wraps round to a small number, which looks like a valid position near
  // the start of the file.
  ASSERT_NE(begin, std::string::npos) << path << " has no " << kBegin;
  // Just as necessary for write mode. With npos as the end, the length to replace would be a huge
  // number, which std::string::replace cuts down to the rest of the text, so everything after the
  // begin marker would be overwritten.
  ASSERT_NE(end, std::string::npos) << path << " has no " << kEnd;
  // With the markers in the wrong order the unsigned difference of the positions would wrap round
  // to a huge length, with the same loss of text. The test is enough to keep that length from
  // going below zero: the begin marker has a single "<", its first character, so an end marker
  // that starts later cannot start inside it.
  ASSERT_LT(begin, end);
  // The first position after the begin marker, so that the marker itself stays out of both the
  // comparison and the replacement. The marker is 24 characters long: found at 100, it gives 124
  // here, and with the end marker at 500 the table takes up 376 characters.
  const std::size_t from = begin + std::string(kBegin).size();
  // Rendered before the mode is chosen, so what is written and what a later run compares come from
  // the same call.
  const std::string table = RenderTable();
  // A null pointer when the variable is not set, which is the normal case and leads to the
  // comparison.
  const char* write = std::getenv("ZOLTA_WRITE_README");
  // The null test has to come first, because a std::string must not be built from a null pointer.
  // Just the exact value 1 switches to writing; an empty value, 0 or "true" all leave the README
  // alone and compare.
  if (write != nullptr && std::string(write) == "1") {
    // Replaces what lies between the markers and keeps the markers themselves, so the next run
    // finds them again. The text before and after them is not touched, and the new table may be
    // longer or shorter than the old one. Writing twice in a row gives the same file.
    readme.replace(from, end - from, table);
    // Opening with trunc empties the file at once, so this must come after the README has been
    // read, both markers have been checked and the new text is complete in memory. Binary mode
    // stores the line feeds as they are, matching the way ReadFile reads them back.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << readme;
    // A stream that could not be opened, for instance because the file is read-only, ignores the
    // output and is not good, so the test fails with the path instead of passing without having
    // written anything.
    ASSERT_TRUE(out.good()) << "could not write " << path;
    // Leaves before the comparison, which has no meaning any more: the string has been changed,
    // and the end position found earlier need not point at the end marker now that the table's
    // length may differ.
    return;
  }
  // The first line that differs, rather than two copies of the whole table.
  std::istringstream held(readme.substr(from, end - from)), made(table);
  // Hold the current line of the README and of the rendered table. They are declared outside the
  // loop because the expectation after it compares and prints the last pair read.
  std::string held_line, made_line;
  int line = 0;
  // Both start as true so that the loop is entered; from then on they tell whether the last read
  // of each text gave a line.
  bool held_more = true, made_more = true;
  // Goes on until both texts are used up, not just the shorter one, so that extra lines at the end
  // of either are noticed. When all lines agree, the last round finds both at their end, sets both
  // strings to the same word and leaves the loop through this condition.
  while (held_more || made_more) {
    // The cast is needed because a stream converts to bool only explicitly, and an assignment does
    // not count as such a request. A text that has ended is simply read again and fails again, so
    // the two reads need no condition around them.
    held_more = static_cast<bool>(std::getline(held, held_line));
    made_more = static_cast<bool>(std::getline(made, made_line));
    // Gives the end of a text a visible form. Without it a finished text would look like an empty
    // line: a README lacking the table's closing empty line would then seem to agree with it. It
    // also makes the failure message show plainly which of the two ran out first.
    if (!held_more) held_line = "(end)";
    if (!made_more) made_line = "(end)";
    // Raised before the comparison, so when the loop breaks the number is that of the line that
    // differs.
    ++line;
    // Stops at the first difference and keeps that pair for the message. After one inserted or
    // removed row the lines below are shifted against each other, so differences further down
    // would say little about the cause.
    if (held_line != made_line) break;
  }
  // Does the judging for both ways out of the loop. After a break the two strings differ and the
  // test fails, showing them with the line number; after a full pass both hold the word for the
  // end and are equal.
  EXPECT_EQ(held_line, made_line)
      << "line " << line << " after " << kBegin
      << ": README.md's command table is not the one the synopses give; run this "
         "test with ZOLTA_WRITE_README=1 to write it";
}

}  // namespace
