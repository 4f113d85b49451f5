// The review comments dialog's state: kept while the editor page lives, also while it is closed.
import { reactive } from 'vue';

import type { ReviewComment } from './review-comment';

export const reviewCommentsState = reactive({
  keyText: '',
  keyStored: false,
  systemStore: false,
  courseId: '',
  comments: [] as ReviewComment[],
  fetched: false,
  fetching: false,
  error: '',
  marking: '' as string,
  replyOpen: '' as string,
  replyText: '',
  replying: false,
});

export function resetReviewCommentsStateForTests(): void {
  Object.assign(reviewCommentsState, {
    keyText: '',
    keyStored: false,
    systemStore: false,
    courseId: '',
    comments: [],
    fetched: false,
    fetching: false,
    error: '',
    marking: '',
    replyOpen: '',
    replyText: '',
    replying: false,
  });
}
