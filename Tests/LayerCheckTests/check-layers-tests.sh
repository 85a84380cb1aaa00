#!/usr/bin/env bash
# scripts/check-layers over a copy of the sources: the tree as it is passes, and each include planted
# below, against the floors or the include root's spelling, is reported at its line and nothing else is.
# Usage: check-layers-tests.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { "$source_dir/scripts/check-layers" "$work/tree"; }

mkdir "$work/tree"
cp -R "$source_dir/Sources" "$work/tree/"
if ! check >"$work/clean.log" 2>&1; then
  echo "FAIL: the sources as they are do not pass:" >&2
  cat "$work/clean.log" >&2
  exit 1
fi

# File the include is planted in (under Sources/) | the include as written, {app} standing for how the
# tree itself spells the application's folders ("Kestrove/" from the include root). Every form a
# compiler would accept: quoted or angled, from the include root or from Sources/Kestrove/, climbing
# with "../", and from the folder of the including file.
cases=(
  # Floors upwards.
  'Kestrove/Model/AppModel.h                          | #include "Kestrove/Shell/ShellContext.h"'
  'Kestrove/Services/AlertDelivery.cpp                | #include "Kestrove/Shell/AppRoot.h"'
  'Kestrove/Desktop/GlobalHotKey.cpp                  | #include "../Services/AlertDelivery.h"'
  'Kestrove/Views/FilterBar.cpp                       | #include <Kestrove/Shell/RootView.h>'
  'Kestrove/Services/LaunchAtLogin.cpp                | #include <Model/AppModel.h>'
  'KestroveCore/BrowserAccess.cpp                     | #include "Platform/Linux/LinuxPaths.h"'
  'Kestrove/Model/AppModelRouting.cpp                 | #include "Platform/Linux/MimeAppsHandlers.h"'
  'Kestrove/Services/LaunchAtLogin.cpp                | #include "../../Platform/Linux/SignedFeedUpdater.h"'
  'Platform/Log.cpp                                   | #include "KestroveCore/Models.h"'
  'Platform/SerialQueue.cpp                           | #include <Kestrove/Common/BackgroundTask.h>'
  'Platform/Base64.cpp                                | #include "Linux/LinuxPaths.h"'
  'KestroveCore/Domain.cpp                            | #include "../Kestrove/Common/BackgroundTask.h"'
  'KestroveCore/Text.cpp                              | #include "{app}Model/AppModel.h"'
  'Kestrove/Common/BackgroundTask.cpp                 | #include "{app}Desktop/GlobalHotKey.h"'
  'Kestrove/Common/BackgroundTask.h                   | #include "../Services/Pasteboard.h"'
  'Kestrove/Desktop/DesktopFamily.cpp                 | #include <Model/AppModel.h>'
  'Kestrove/Desktop/CompositorParts.cpp               | #include "Kestrove/Style/VeskPalette.h"'
  'Kestrove/Services/LinkRouterService.cpp            | #include "../Views/FilterBar.h"'
  'Kestrove/Services/CompletionNotices.cpp            | #include "{app}Style/VeskPalette.h"'
  'Kestrove/Model/AppModelTags.cpp                    | #include <Kestrove/Views/BandContent.h>'
  'Kestrove/Model/VeskDates.cpp                       | #include "../Style/ShareBar.h"'
  'Kestrove/Style/ShareBar.cpp                        | #include "Kestrove/Model/AppModel.h"'
  'Kestrove/Style/RankRow.cpp                         | #include <Services/Pasteboard.h>'
  'Kestrove/Style/Sparkline.cpp                       | #include "../Views/FilterBar.h"'
  'Kestrove/Views/Tabs/TabsView.cpp                   | #include "../../Shell/ShellContext.h"'
  'Kestrove/Launcher/LinkHandOver.cpp                 | #include "Kestrove/Model/AppModel.h"'
  # Sideways, between workspaces and between desktop families.
  'Kestrove/Views/Dashboard/DashboardView.cpp         | #include "{app}Views/Router/RouterView.h"'
  'Kestrove/Views/Setup/OnboardingView.cpp            | #include "../History/HistoryView.h"'
  'Kestrove/Desktop/X11/X11HotKeySystem.cpp           | #include "{app}Desktop/KDE/KWinActivation.h"'
  'Kestrove/Desktop/KDE/KWinActivation.cpp            | #include <Desktop/Portal/PortalHotKeySystem.h>'
  # Downwards, but not as the include root spells it.
  'Kestrove/Views/History/HistoryView.cpp             | #include "../../Model/AppModel.h"'
  'Kestrove/Model/AppModelTags.cpp                    | #include <KestroveCore/Domain.h>'
  'Kestrove/Desktop/X11/X11HotKeySystem.cpp           | #include "X11Desktop.h"'
  'Kestrove/Services/AlertDelivery.cpp                | #include "Sources/Platform/Log.h"'
  # Wired around the root.
  'KestroveCore/Domain.cpp                            | const auto planted = platform::services();'
  'Kestrove/Model/AppModelTags.cpp                    | platform::installServices(platform::makeLinuxServices());'
  'Kestrove/Views/FilterBar.cpp                       | const bool x11 = platform::detectDesktopSession() == platform::DesktopSession::x11;'
  'Kestrove/Model/AppModelTags.cpp                    | #include <sqlite3.h>'
  'Kestrove/Shell/RootView.cpp                        |     sqlite3_interrupt(handle);'
  'Kestrove/Services/AlertDelivery.cpp                | const QString program = QCoreApplication::applicationFilePath();'
  'Kestrove/Style/ShareBar.h                          | void setPlantedRule(int rule);'
  'Kestrove/Style/ShareBar.h                          |     static void setPlanted(int value);'
  'Kestrove/Style/ShareBar.cpp                        | int plantedCount = 0;'
  'Kestrove/Style/ShareBar.cpp                        |     static bool plantedOnce = false;'
  'Platform/Log.cpp                                   | std::mutex plantedMutex;'
  'KestroveCore/Domain.h                              |     // The last value seen, for tests.'
)

app=$(sed -n 's|^#include "\(.*\)Model/AppModel\.h"$|\1|p' "$source_dir/Sources/Kestrove/Model/AppModel.cpp")
expected=()
for entry in "${cases[@]}"; do
  file="Sources/$(sed 's/[[:space:]]*|.*//' <<<"$entry")"
  line=$(sed 's/^[^|]*|[[:space:]]*//' <<<"$entry")
  line=${line//\{app\}/$app}
  [ -f "$work/tree/$file" ] || { echo "FAIL: no $file to plant in" >&2; exit 1; }
  printf '%s\n' "$line" >>"$work/tree/$file"
  expected+=("$file:$(wc -l <"$work/tree/$file")")
done

status=0
check >"$work/planted.log" 2>"$work/planted.err" || status=$?
failed=0
if [ "$status" -eq 0 ]; then
  echo "FAIL: the check passed a tree with planted includes" >&2
  failed=1
fi
for i in "${!cases[@]}"; do
  if ! grep -q "^${expected[$i]}: " "$work/planted.log"; then
    echo "FAIL: not reported: ${cases[$i]}" >&2
    failed=1
  fi
done
while IFS= read -r reported; do
  location=${reported%%: *}
  found=0
  for want in "${expected[@]}"; do
    [ "$location" = "$want" ] && found=1
  done
  if [ "$found" -eq 0 ]; then
    echo "FAIL: reported though not planted: $reported" >&2
    failed=1
  fi
done < <(grep '^Sources/' "$work/planted.log")
if [ "$failed" -ne 0 ]; then
  echo "check-layers said:" >&2
  cat "$work/planted.log" "$work/planted.err" >&2
  exit 1
fi
echo "check-layers reported each of the ${#cases[@]} planted includes and passed the sources as they are"
