// Writing a zip archive anew from its items, including spanned output.
#pragma once

class TAbZipArchive;

void RewriteZipArchive(TAbZipArchive& archive);
