// libQuillix.so is the quillix archive linked whole; this unit only gives the shared library a source of its own.
