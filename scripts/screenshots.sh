#!/usr/bin/env bash
# Starts the real program under Xvfb (through its end-to-end tests) and keeps their screenshots in docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest -R '^tst_(runner_window|runner_scan|history_screens|setup_layout|scan_export)$' --output-on-failure)
mkdir -p docs/screenshots
cp "$BUILD_DIR/screenshots/home.png" "$BUILD_DIR/screenshots/about.png" docs/screenshots/
cp "$BUILD_DIR/screenshots/signin.png" "$BUILD_DIR/screenshots/registration.png" docs/screenshots/
cp "$BUILD_DIR/screenshots/diagnose_running.png" "$BUILD_DIR/screenshots/reference_scan.png" docs/screenshots/
cp "$BUILD_DIR/screenshots/history_list.png" "$BUILD_DIR/screenshots/history_details.png" \
  "$BUILD_DIR/screenshots/history_edit.png" "$BUILD_DIR/screenshots/history_delete_dialog.png" \
  "$BUILD_DIR/screenshots/history_offline_map.png" docs/screenshots/
cp "$BUILD_DIR/screenshots/setup_consent.png" "$BUILD_DIR/screenshots/setup_progress.png" \
  "$BUILD_DIR/screenshots/setup_no_network.png" docs/screenshots/
# The findings a user can trust, from the widget tests (offscreen): a class the service cannot see, the
# images a run did not keep, and the confidence slider.
(cd "$BUILD_DIR" && ctest -R '^tst_(history_cards|scan_run_lifetime)$' --output-on-failure)
cp "$BUILD_DIR/screenshots/history_insect_notice.png" "$BUILD_DIR/screenshots/scan_skipped_images.png" \
  "$BUILD_DIR/screenshots/history_confidence_slider.png" "$BUILD_DIR/screenshots/history_details_header.png" \
  docs/screenshots/
# The tapped pin's popup beside it, and a sign-in failure with its cause, from their widget tests.
(cd "$BUILD_DIR" && ctest -R '^tst_(map_display|auth_layout)$' --output-on-failure)
cp "$BUILD_DIR/screenshots/map_pin_popup.png" "$BUILD_DIR/screenshots/signin_failure.png" docs/screenshots/
# The list with 100,000 stored scans, from the list's benchmark (offscreen).
"$BUILD_DIR/bench/bench_app_history_list" --repeats 1 --screenshot docs/screenshots/history_list_many.png
cp "$BUILD_DIR/screenshots/report_first_page.png" docs/screenshots/
# The update dialog, from its widget test.
(cd "$BUILD_DIR" && ctest -R '^tst_update_dialog$' --output-on-failure)
cp "$BUILD_DIR/screenshots/update_dialog.png" docs/screenshots/
# The sync prompt over the home screen, from the home screen's widget test (offscreen).
(cd "$BUILD_DIR" && ctest -R '^tst_home_layout$' --output-on-failure)
cp "$BUILD_DIR/screenshots/sync_prompt.png" docs/screenshots/
