return createZepModule;
}
