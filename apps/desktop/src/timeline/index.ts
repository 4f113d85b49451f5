export { default as Timeline } from './Timeline.vue';
export { default as NarrationTrack } from './NarrationTrack.vue';
