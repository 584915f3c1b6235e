# The places of an installation in the home folder, shared by the installer, the uninstaller and
# the site's diagnostic (all carry this text).
FONTS="$HOME/Library/Fonts"
# The font folder of the 2.0 releases.
LEGACY="$FONTS/Ornavel"
# The support folder: the installed font list, the package state, the completion script.
APP="$HOME/Library/Application Support/Ornavel"
LIST="$APP/fonts.txt"
STATE="$APP/packages.txt"
AGENT="$HOME/Library/LaunchAgents/@ILVEX_AGENT_LABEL@.plist"
# Older copies of fonts and add-in manifests, moved here and never deleted.
# shellcheck disable=SC2034 # the uninstaller leaves it alone
OLD="$HOME/Ornavel-old-fonts"
# Word's container: its side-loading folder for add-in manifests, its web cache and its own font
# list.
WORD_DATA="$HOME/Library/Containers/com.microsoft.Word/Data"
WEF="$WORD_DATA/Documents/wef"
# shellcheck disable=SC2034 # only an install clears it
WORD_CACHE="$WORD_DATA/Library/Caches/WebKit/NetworkCache"
WORD_LIST="$WORD_DATA/Library/Application Support/Microsoft/FontCache/systemfontmetadata.json"
