// The films' category lives with the program, not in the film module: the program's own lines
// go to it before (and without) any film.
#include "views/MVVideoLog.h"

Q_LOGGING_CATEGORY(videoLog, "gridlark.video", QtInfoMsg)
