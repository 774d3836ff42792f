#include "app/windows.h"

#include "app/about.h"
#include "app/hoofdscherm.h"
#include "histogram/hoofdschHist.h"
#include "viewers/compvieuw.h"
#include "viewers/wavviewer.h"

TForm1* Form1 = nullptr;
THistogram* Histogram = nullptr;
TWavevieuwer* Wavevieuwer = nullptr;
Tcompvieuwer* compvieuwer = nullptr;
TAboutform* Aboutform = nullptr;

void createwindows() {
    Form1 = new TForm1();
    Histogram = new THistogram();
    Wavevieuwer = new TWavevieuwer();
    compvieuwer = new Tcompvieuwer();
    Aboutform = new TAboutform();
}

void destroywindows() {
    delete Aboutform;
    delete compvieuwer;
    delete Wavevieuwer;
    delete Histogram;
    delete Form1;
    Aboutform = nullptr;
    compvieuwer = nullptr;
    Wavevieuwer = nullptr;
    Histogram = nullptr;
    Form1 = nullptr;
}
