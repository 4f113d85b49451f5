// The panels the inspector frame shows; each later panel takes its place here.
import { shallowReactive, type Component } from 'vue';

import ObjectProperties from './object/ObjectProperties.vue';
import LayerProperties from './slide/LayerProperties.vue';
import SlideProperties from './slide/SlideProperties.vue';
import StatesTab from './states/StatesTab.vue';

export const inspectorPanels = shallowReactive<{
  object?: Component;
  layer?: Component;
  slide?: Component;
  states?: Component;
  course?: Component;
  variables?: Component;
}>({ object: ObjectProperties, slide: SlideProperties, layer: LayerProperties, states: StatesTab });
