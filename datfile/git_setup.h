// datfile git-setup: the git settings that show the data files with datfile
// and merge them with its driver, written for one repository or for the user.
#pragma once

// Sets, where they are not so already, git's config for the data files (the
// textconv, the merge driver and the driver that merges a criss-cross
// merge's bases) in the repository of the current directory, or in the
// user's global config when `global`, and puts the attributes line into the
// work tree's .gitattributes (or the user's global attributes file). Tells
// each change on standard output, or that nothing changed. Returns the exit
// status: 0 done, 1 git could not be run or a file not be written.
int GitSetupCommand(bool global);
