export { default as OnlineServices } from './OnlineServices.vue';
export { onlineServiceActions } from './online-services';
export { activeReviewClient, setActiveReviewClient } from './review/native-review-fetch';
export { openHelpSite } from './help-site';
