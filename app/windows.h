// The program's windows: each exists once, from start-up to the end of the program.
#pragma once

class TForm1;
class THistogram;
class TWavevieuwer;
class Tcompvieuwer;
class TAboutform;
class TClipList;
class TDifferenceList;

extern TForm1* Form1;
extern THistogram* Histogram;
extern TWavevieuwer* Wavevieuwer;
extern Tcompvieuwer* compvieuwer;
extern TAboutform* Aboutform;
extern TClipList* Cliplist;
extern TDifferenceList* Differencelist;

// Creates the windows in order; the first is the main window, the others hidden.
void createwindows();
void destroywindows();
