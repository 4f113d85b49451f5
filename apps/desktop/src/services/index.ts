export { onlineServiceActions } from './online-services';
export { activeReviewClient, setActiveReviewClient } from './review/native-review-fetch';
export { openHelpSite } from './help-site';
