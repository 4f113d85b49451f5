// The panels the inspector frame shows; each later panel takes its place here.
import { shallowReactive, type Component } from 'vue';

import SlideBasics from './SlideBasics.vue';

export const inspectorPanels = shallowReactive<{
  object?: Component;
  layer?: Component;
  slide?: Component;
  states?: Component;
  course?: Component;
}>({ slide: SlideBasics });
