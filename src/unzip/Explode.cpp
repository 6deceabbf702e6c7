#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"

// Not built yet: the entry fails as an unsupported method.
void Explode(TAbUnzipHelper&) { throw EAbZipInvalidMethod(); }
