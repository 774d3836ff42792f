// Level histograms (being written).
#pragma once
