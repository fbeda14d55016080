// SPDX-License-Identifier: MIT
#pragma once

class TNoticeBar;

// What saves cut off in an earlier run left, finished after the main
// window's start: the file work runs off the GUI thread (savejournal),
// whole files are tidied without a word, and each file left torn is offered
// in the notice bar, one after another: its old text put back exactly, or
// the file kept as it is and the journal of its old text removed. Closing the
// notice leaves both for the next start to offer again.
void OfferCutOffSaves(TNoticeBar *bar);
