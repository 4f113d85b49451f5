// The commands the online services answer. The editor's action table names them from here, so
// the services' own module (and their clients) can load after the window's first frame.
export const ONLINE_SERVICE_ACTIONS = [
  'review-comments',
  'check-beta',
  'help-website',
  'feedback',
  'report-problem',
] as const;

export type OnlineServiceAction = (typeof ONLINE_SERVICE_ACTIONS)[number];
